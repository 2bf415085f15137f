// The workbooks of the shared corpus (the Excel-saved feature files and the others), for tests that
// read real files.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

namespace tw::test {

// The path of corpus/features/xlsxwriter__<name>.xlsx, or empty when the shared folder is absent.
inline std::string featureFile(const std::string& name) {
  const char* dir = std::getenv("TW_SHARED_DIR");
  if (!dir) return {};
  auto p = std::filesystem::path(dir) / "corpus/features" / ("xlsxwriter__" + name + ".xlsx");
  return std::filesystem::exists(p) ? p.string() : std::string();
}

// The path of corpus/files/<name>, or empty when the shared folder is absent.
inline std::string corpusFile(const std::string& name) {
  const char* dir = std::getenv("TW_SHARED_DIR");
  if (!dir) return {};
  auto p = std::filesystem::path(dir) / "corpus/files" / name;
  return std::filesystem::exists(p) ? p.string() : std::string();
}

}  // namespace tw::test

#define TW_FEATURE_FILE(var, name)   \
  const std::string var = tw::test::featureFile(name); \
  if (var.empty()) GTEST_SKIP() << "feature corpus file " << name << " not available (TW_SHARED_DIR)"
