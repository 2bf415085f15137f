// What the XLS writer's tests share: a temporary folder, and the independent readers (python3-xlrd,
// LibreOffice with openpyxl) run on a file.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace tw::sheet {

namespace fs = std::filesystem;

struct TempDir {
  fs::path dir =
      fs::temp_directory_path() / ("tw_xls_" + std::to_string(::getpid()) + "_" +
                                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
  TempDir() { fs::create_directories(dir); }
  ~TempDir() { fs::remove_all(dir); }
  fs::path operator/(const char* name) const { return dir / name; }
};

inline std::string run(const std::string& cmd) {
  std::string out;
  std::unique_ptr<FILE, int (*)(FILE*)> p(popen(cmd.c_str(), "r"), &pclose);
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p.get())) > 0) out.append(buf, n);
  return out;
}

inline bool havePython(const char* module) {
  return fs::exists("/usr/bin/python3") &&
         run(std::string("/usr/bin/python3 -c 'import ") + module + "; print(1)' 2>/dev/null") == "1\n";
}

// Runs a Python script on `file`; its output and errors.
inline std::string runPython(const TempDir& tmp, const char* script, const fs::path& file) {
  auto path = tmp / "read.py";
  std::ofstream(path) << script;
  return run("/usr/bin/python3 " + path.string() + " " + file.string() + " 2>&1");
}

// Each of `lines` is a whole line of `out`.
inline void expectLines(const std::string& out, std::initializer_list<const char*> lines) {
  for (const char* line : lines)
    EXPECT_NE(out.find(std::string(line) + "\n"), std::string::npos) << line << "\n---\n" << out;
}

// `name` in `tmp` converted to .xlsx by LibreOffice (which computes the formulas again on loading
// an .xls); empty when LibreOffice is missing or did not convert.
inline std::filesystem::path convertWithLibreOffice(const TempDir& tmp, const char* name) {
  if (!std::filesystem::exists("/usr/bin/soffice")) return {};
  std::string cmd = "cd " + tmp.dir.string() + " && HOME=" + tmp.dir.string() +
                    " timeout 180 soffice --headless -env:UserInstallation=file://" + tmp.dir.string() +
                    "/profile --convert-to xlsx --outdir " + tmp.dir.string() + "/lo " + name + " >/dev/null 2>&1";
  run(cmd);
  auto xlsx = tmp.dir / "lo" / std::filesystem::path(name).replace_extension(".xlsx");
  return std::filesystem::exists(xlsx) ? xlsx : std::filesystem::path();
}

}  // namespace tw::sheet
