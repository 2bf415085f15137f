// The command-line tool, run as a program on real files.
#include <gtest/gtest.h>

#include <filesystem>

#include "cli/dump_workbook.h"
#include "combine/file_fixtures.h"
#include "spreadsheet/model/model.h"

namespace tw::cli {
namespace {

using tw::testing::haveOpenpyxl;
using tw::testing::readFile;
using tw::testing::readWithOpenpyxl;
using tw::testing::runCommand;
using tw::testing::runPython;
using tw::testing::shellQuote;
using tw::testing::TempDir;
using Lines = std::vector<std::string>;

const std::string kCli = std::string(TW_BIN_DIR) + "/tallyweave-cli";

struct CliRun {
  int status;
  std::string out, err;
};

CliRun runCli(const TempDir& dir, const std::string& args) {
  CliRun r{};
  const std::string errFile = dir.file("stderr.txt");
  r.out = runCommand(shellQuote(kCli) + " " + args + " 2>" + shellQuote(errFile), &r.status);
  r.err = readFile(errFile);
  std::filesystem::remove(errFile);
  return r;
}

TEST(Cli, ExitStatusAndMessageForEachKindOfCall) {
  TempDir dir;
  const std::string in = shellQuote(dir.write("in.csv", "a\n"));
  struct Case {
    std::string args;
    int status;
    std::string errContains;
  };
  const std::vector<Case> cases = {
      {"", 2, "no command"},
      {"frobnicate", 2, "unknown command frobnicate"},
      {"combine " + in, 2, "-o OUTPUT"},
      {"combine -o out.xlsx", 2, "at least one input"},
      {"combine --colour -o out.xlsx " + in, 2, "unknown option --colour"},
      {"combine --multiple-sheets --plain-text -o out.xlsx " + in, 2, "--plain-text"},
      {"dump", 2, "exactly one file"},
      {"stack " + shellQuote(dir.file("o.csv")) + " " + in, 2, "unknown command stack"},
      {"combine --multiple-sheets -o - " + in, 2, "-o - writes CSV"},
      {"combine --source-column --multiple-sheets -o o.xlsx " + in, 2, "--source-column"},
      {"combine --delimiter ab -o o.csv " + in, 2, "--delimiter takes one"},
      {"combine --bom -o " + shellQuote(dir.file("o.xlsx")) + " " + in, 2, "only to a CSV output"},
      {"combine --files-from " + shellQuote(dir.file("list.txt")) + " -o " + shellQuote(dir.file("o.csv")), 1,
       "list.txt"},
      {"combine -o " + shellQuote(dir.file("o.xlsx")) + " " + shellQuote(dir.file("missing.csv")), 1,
       "missing.csv"},
      {"dump " + shellQuote(dir.file("missing.xlsx")), 1, "missing.xlsx"},
      {"--help", 0, ""},
  };
  for (const Case& c : cases) {
    CliRun r = runCli(dir, c.args);
    EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.err;
    EXPECT_NE(r.err.find(c.errContains), std::string::npos) << c.args << "\n" << r.err;
  }
  EXPECT_FALSE(std::filesystem::exists(dir.file("o.xlsx")));
  EXPECT_FALSE(std::filesystem::exists(dir.file("o.csv")));
}

TEST(Cli, VersionComesFromTheBuild) {
  TempDir dir;
  CliRun r = runCli(dir, "--version");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.rfind("tallyweave-cli (Tallyweave) 1.", 0), 0u) << r.out;
}

// The shared benchmark's `stack|sheets OUT INPUT...` goes through the bench's own script.
TEST(Cli, TheBenchHarnessScriptStacksAsCombineDoes) {
  TempDir dir;
  const std::string a = shellQuote(dir.write("a.csv", "h,1\n"));
  const std::string b = shellQuote(dir.write("b.csv", "h,2\n"));
  CliRun r = runCli(dir, "combine -o " + shellQuote(dir.file("own.csv")) + " " + a + " " + b);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");  // no progress bar when standard error is not a terminal
  const std::string harness = "TW_CLI=" + shellQuote(kCli) + " sh " + shellQuote(std::string(TW_SOURCE_DIR) + "/bench/harness.sh");
  int status = -1;
  runCommand(harness + " stack " + shellQuote(dir.file("harness.csv")) + " " + a + " " + b, &status);
  ASSERT_EQ(status, 0);
  const std::string own = readFile(dir.file("own.csv"));
  EXPECT_NE(own.find("h,1\r\nh,2\r\n"), std::string::npos) << own;
  EXPECT_EQ(readFile(dir.file("harness.csv")), own);
  runCommand(harness + " sheets " + shellQuote(dir.file("o.csv")) + " " + a + " 2>/dev/null", &status);
  EXPECT_EQ(status, 3);
}

TEST(Cli, FoldersAddTheirSupportedFilesAndSubfoldersOnlyWhenAsked) {
  TempDir dir;
  std::filesystem::create_directories(dir.path() / "in" / "sub");
  dir.write("in/top.csv", "top\n");
  dir.write("in/notes.txt", "not an input\n");
  dir.write("in/sub/deep.csv", "deep\n");
  const std::string in = shellQuote(dir.file("in"));

  CliRun r = runCli(dir, "combine -o " + shellQuote(dir.file("flat.csv")) + " " + in);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(readFile(dir.file("flat.csv")).find("top"), std::string::npos);
  EXPECT_EQ(readFile(dir.file("flat.csv")).find("deep"), std::string::npos);
  EXPECT_EQ(readFile(dir.file("flat.csv")).find("not an input"), std::string::npos);

  r = runCli(dir, "combine --include-subfolders -o " + shellQuote(dir.file("deep.csv")) + " " + in);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(readFile(dir.file("deep.csv")).find("deep"), std::string::npos);

  std::filesystem::create_directories(dir.path() / "empty");
  r = runCli(dir, "combine -o " + shellQuote(dir.file("none.csv")) + " " + shellQuote(dir.file("empty")));
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("no CSV, XLS or XLSX files"), std::string::npos) << r.err;
}

TEST(Cli, MultipleSheetsKeepsEachInputAsASheet) {
  if (!haveOpenpyxl()) GTEST_SKIP() << "needs /usr/bin/python3 with openpyxl to read the output";
  TempDir dir;
  const std::string a = shellQuote(dir.write("first.csv", "1\n"));
  const std::string b = shellQuote(dir.write("second.csv", "2\n"));
  CliRun r = runCli(dir, "combine --multiple-sheets -o " + shellQuote(dir.file("out.xlsx")) + " " + a + " " + b);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(readWithOpenpyxl(dir, dir.file("out.xlsx")),
            (Lines{"# first", "A1 n 1 General", "# second", "A1 n 2 General", "# Sheet1"}));
}

TEST(Cli, ProgressBarShowsOnATerminal) {
  int status = -1;
  runCommand("command -v script >/dev/null", &status);
  if (status != 0) GTEST_SKIP() << "needs script(1) to give the tool a terminal";
  TempDir dir;
  const std::string a = shellQuote(dir.write("a.csv", "1\n"));
  const std::string cmd =
      shellQuote(kCli) + " combine -o " + shellQuote(dir.file("o.csv")) + " " + a + " " + a;
  const std::string shown = runCommand("script -qec " + shellQuote(cmd) + " /dev/null", &status);
  EXPECT_EQ(status, 0) << shown;
  EXPECT_NE(shown.find("file 2 of 2"), std::string::npos) << shown;
}

// The dump is read by a JSON parser in another language: awkward texts must come out as valid JSON
// with the values intact, and only cells that hold a value are listed.
TEST(Cli, DumpIsValidJsonWithEveryPartTheCheckerReads) {
  using namespace tw::sheet;
  Workbook wb;
  wb.format = FileFormat::Xlsx;
  wb.date1904 = true;
  Sheet& s = wb.addSheet("Data \"1\"");
  Style pct;
  pct.numberFormat = "0.00%";
  setNumber(wb, s, 0, 0, 0.125, wb.addStyle(pct));
  setString(wb, s, 0, 1, "quote \" backslash \\ tab \t nl \n ctl \x01 bad \xff end");
  setBoolean(wb, s, 1, 0, true);
  setError(wb, s, 1, 1, ErrorCode::Div0);
  Style bold;
  bold.font.bold = true;
  Cell styled;
  styled.style = wb.addStyle(bold);
  s.put(9, 9, styled);  // styled but empty: not a cell, not in the used range
  Cell three;
  three.type = CellType::Number;
  three.number = 3;
  three.formula = s.addFormula("A1*24");
  s.put(2, 2, three);
  Cell one;
  one.type = CellType::Number;
  one.number = 1;
  one.formula = s.addFormula("{1;2}");
  one.flags = kCellArrayFormula;
  s.put(3, 0, one);
  setNumber(wb, s, 4, 0, 2);
  s.arrayRanges[(uint64_t(3) << 16) | 0] = Range{3, 0, 4, 0};
  s.merges.push_back(Range{5, 0, 5, 2});
  wb.addSheet("Hidden").state = SheetState::VeryHidden;

  TempDir dir;
  const std::string path = dir.file("dump.json");
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_TRUE(f);
  ASSERT_TRUE(dumpWorkbook(wb, f));
  std::fclose(f);

  static const char* script = R"PY(
import sys, json
d = json.load(open(sys.argv[1], encoding='utf-8'))
print(d['format'], d['date1904'])
for s in d['sheets']:
    print(s['name'], s['state'], s['kind'], s['used_range'])
    for c in s['cells']:
        print(json.dumps(c[:5]))
    print(s['merged'], json.dumps(s['formulas'], sort_keys=True))
)PY";
  int status = -1;
  const std::string out = runPython(dir, script, {path}, &status);
  ASSERT_EQ(status, 0) << readFile(path);
  EXPECT_EQ(
      out,
      "xlsx True\n"
      "Data \"1\" visible worksheet {'first_row': 1, 'last_row': 5, 'first_col': 1, 'last_col': 3}\n"
      "[1, 1, \"n\", 0.125, \"0.00%\"]\n"
      "[1, 2, \"s\", \"quote \\\" backslash \\\\ tab \\t nl \\n ctl \\u0001 bad \\ufffd end\", \"General\"]\n"
      "[2, 1, \"b\", true, \"General\"]\n"
      "[2, 2, \"e\", \"#DIV/0!\", \"General\"]\n"
      "[3, 3, \"n\", 3, \"General\"]\n"
      "[4, 1, \"n\", 1, \"General\"]\n"
      "[5, 1, \"n\", 2, \"General\"]\n"
      "['A6:C6'] {\"A4\": {\"array\": \"A4:A5\", \"text\": \"={1;2}\"}, \"C3\": \"=A1*24\"}\n"
      "Hidden veryHidden worksheet None\n"
      "[] {}\n");
}

TEST(Cli, DumpOfACsvFileNamesTheSheetAfterTheFile) {
  TempDir dir;
  const std::string in = dir.write("Sales 2024.csv", "name,amount\nTea,3.5\n");
  CliRun r = runCli(dir, "dump " + shellQuote(in));
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string json = dir.write("d.json", r.out);
  static const char* script = R"PY(
import sys, json
d = json.load(open(sys.argv[1], encoding='utf-8'))
print(d['format'], [s['name'] for s in d['sheets']])
for c in d['sheets'][0]['cells']:
    print(c[0], c[1], c[2], c[5])
)PY";
  EXPECT_EQ(runPython(dir, script, {json}),
            "csv ['Sales 2024']\n1 1 s name\n1 2 s amount\n2 1 s Tea\n2 2 n 3.5\n");
}

}  // namespace
}  // namespace tw::cli

namespace tw::cli {
namespace {

// What a combine leaves out is told on stderr, one line per file and kind, and the run still succeeds.
TEST(CliWarnings, CombineTellsWhatItLeftOutAndStillSucceeds) {
  TempDir dir;
  const std::string out = shellQuote(dir.file("out.xlsx"));
  const std::string csv = dir.write("clean.csv", "a,1\nb,2\n");
  CliRun clean = runCli(dir, "combine -o " + out + " " + shellQuote(csv));
  EXPECT_EQ(clean.status, 0) << clean.err;
  EXPECT_EQ(clean.err, "");

  if (haveOpenpyxl()) {
    const std::string noted = dir.file("charted.xlsx");
    runPython(dir, R"(
import sys, openpyxl
from openpyxl.chart import BarChart, Reference
from openpyxl.worksheet.page import PageMargins
wb = openpyxl.Workbook()
for name in ("Data", "More"):
    ws = wb.active if name == "Data" else wb.create_sheet(name)
    ws.title = name
    ws["A1"] = "head"
    ws["A2"] = 1
    chart = BarChart()
    chart.add_data(Reference(ws, min_col=1, min_row=1, max_row=2))
    ws.add_chart(chart, "C1")
    ws.page_margins = PageMargins(0.7, 0.7, 0.75, 0.75, 0.3, 0.3)  # the defaults: nothing to tell
wb.save(sys.argv[1])
)", {noted});
    // A sheet copy carries the charts; a paste does not yet.
    CliRun copied = runCli(dir, "combine --multiple-sheets -o " + out + " " + shellQuote(noted));
    EXPECT_EQ(copied.status, 0) << copied.err;
    EXPECT_EQ(copied.err, "");
    CliRun r = runCli(dir, "combine -o " + out + " " + shellQuote(noted));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "warning: " + noted + ": sheets \"Data\", \"More\": charts not kept: not supported yet\n");
    r = runCli(dir, "combine --quiet --multiple-sheets -o " + out + " " + shellQuote(noted));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");  // quiet: no warnings either
  }

  const char* shared = std::getenv("TW_SHARED_DIR");
  const std::string macros = shared ? std::string(shared) + "/corpus/features/xlsxwriter__macro03.xlsm" : "";
  if (!shared || !std::filesystem::exists(macros)) GTEST_SKIP() << "the corpus's macro workbook is not available (TW_SHARED_DIR)";
  CliRun r = runCli(dir, "combine -o " + out + " " + shellQuote(macros));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "warning: " + macros + ": VBA project not saved: the .xlsx format cannot hold it\n");
}

}  // namespace
}  // namespace tw::cli
