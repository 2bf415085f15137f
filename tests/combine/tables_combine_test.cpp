// Excel's tables through whole combines, judged by the shared feature check and schema validator.
#include <gtest/gtest.h>

#include <cstdlib>

#include "combine/combine_files.h"
#include "combine/engine_application.h"
#include "combine/file_fixtures.h"

namespace tw::combine {
namespace {

using tw::testing::runCommand;
using tw::testing::shellQuote;
using tw::testing::TempDir;

// Every table and every formula feature the check finds in OUTPUT, one line each: "kept" lines for
// those kept whole, and the check's detail for any other.
const char* const kTableFeatures = R"(
import json, subprocess, sys
tools, mode, out, json_out = sys.argv[1:5]
subprocess.run(['/usr/bin/python3', tools + '/feature_check.py', '--mode', mode, out] + sys.argv[5:]
               + ['--json', json_out, '-q'], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
report = json.load(open(json_out))
for f in report['features']:
    if f['kind'] in ('tables', 'formulas'):
        name = f['file'].replace('xlsxwriter__', '').replace('.xlsx', '')
        print(name, f['sheet'], f['kind'], f['status'] if f['status'] == 'kept' else f['detail'])
)";

class TablesCombineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* shared = std::getenv("TW_SHARED_DIR");
    if (!shared || !tw::testing::fs::exists(std::string(shared) + "/tools/feature_check.py") ||
        !tw::testing::haveOpenpyxl())
      GTEST_SKIP() << "the feature corpus and its tools (TW_SHARED_DIR) or openpyxl are not available";
    shared_ = shared;
  }

  std::vector<std::string> inputs(std::initializer_list<const char*> names) const {
    std::vector<std::string> paths;
    for (const char* n : names) paths.push_back(shared_ + "/corpus/features/xlsxwriter__" + std::string(n) + ".xlsx");
    return paths;
  }

  // Combines `names` in `mode`, checks the output against the schemas and returns the features.
  std::string combine(MergeMode mode, const std::vector<std::string>& names) {
    const std::string out = dir_.file(mode == MergeMode::MultipleSheets ? "multi.xlsx" : "single.xlsx");
    combineFiles(startEngineApplication, {names, mode, [] { return false; }, out});
    int status = -1;
    const std::string valid = runCommand("/usr/bin/python3 " + shellQuote(shared_ + "/tools/xlsx_validate.py") +
                                             " " + shellQuote(out) + " 2>&1",
                                         &status);
    EXPECT_EQ(status, 0) << valid;
    std::string cmd = "/usr/bin/python3 " + shellQuote(dir_.write("features.py", kTableFeatures)) + " " +
                      shellQuote(shared_ + "/tools") + " " +
                      (mode == MergeMode::MultipleSheets ? "multi " : "single ") + shellQuote(out) + " " +
                      shellQuote(dir_.file("report.json"));
    for (const std::string& n : names) cmd += " " + shellQuote(n);
    return runCommand(cmd + " 2>&1");
  }

  std::string shared_;
  TempDir dir_;
};

// Names clash across the files (each has a Table1) and within the combine (table34 twice): every
// table keeps its place and columns, and the formulas that name it follow it, renamed or not.
TEST_F(TablesCombineTest, CopiedSheetsKeepEveryTableAndTheFormulasThatUseThem) {
  EXPECT_EQ(combine(MergeMode::MultipleSheets, inputs({"table02", "table09", "table23", "table34", "table34"})),
            "table02 Sheet1 tables kept\n"
            "table02 Sheet2 tables kept\n"
            "table09 Sheet1 formulas kept\n"
            "table09 Sheet1 tables kept\n"
            "table23 Sheet1 formulas kept\n"
            "table23 Sheet1 tables kept\n"
            "table34 Sheet1 formulas kept\n"
            "table34 Sheet1 tables kept\n"
            "table34 Sheet1 formulas kept\n"
            "table34 Sheet1 tables kept\n");
}

// Only tables wholly inside a sheet's used range come along (table02 has two that reach below it),
// each moved with its block.
TEST_F(TablesCombineTest, PastedBlocksBringTheTablesInsideThem) {
  EXPECT_EQ(combine(MergeMode::SingleSheet, inputs({"table02", "table09", "table34", "table34"})),
            "table02 Sheet1 tables kept\n"
            "table02 Sheet2 tables kept\n"
            "table09 Sheet1 formulas kept\n"
            "table09 Sheet1 tables kept\n"
            "table34 Sheet1 formulas kept\n"
            "table34 Sheet1 tables kept\n"
            "table34 Sheet1 formulas kept\n"
            "table34 Sheet1 tables kept\n");
}

}  // namespace
}  // namespace tw::combine
