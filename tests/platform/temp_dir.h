// A fresh folder for one test, removed afterwards, and $XDG_CONFIG_HOME pointed into it.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace tw::test {

class TempDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp fills in the six X's in place, so the template has to be a writable string.
    std::string tmpl = (std::filesystem::temp_directory_path() / "tw_test_XXXXXX").string();
    dir_ = ::mkdtemp(tmpl.data());
    // Only the path is set: the folder is not made, so a test can check whether the code under
    // test creates it.
    config_ = dir_ / "config";
    ::setenv("XDG_CONFIG_HOME", config_.c_str(), 1);
  }
  void TearDown() override {
    std::error_code ignored;
    // Removing entries needs write permission on the folder, which a test may have taken away.
    std::filesystem::permissions(dir_, std::filesystem::perms::owner_all, ignored);
    std::filesystem::remove_all(dir_, ignored);
    ::unsetenv("XDG_CONFIG_HOME");
  }

  static void Write(const std::filesystem::path& path, const std::string& text) {
    // An ofstream does not create missing folders.
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }
  static std::string Read(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  std::filesystem::path dir_;
  std::filesystem::path config_;
};

}  // namespace tw::test
