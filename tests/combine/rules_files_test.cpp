// Conditional formats, data validation and sparklines through whole combines of real files: the
// Excel-saved feature corpus and files made here with python3-xlsxwriter (every rule type, 2010 data
// bars, validation on other sheets, sparklines), judged by the feature check, the schema check,
// openpyxl and LibreOffice.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "combine/combine_files.h"
#include "combine/engine_application.h"
#include "combine/file_fixtures.h"

namespace tw::combine {
namespace {

namespace fs = std::filesystem;
using tw::testing::kPython;
using tw::testing::runCommand;
using tw::testing::runPython;
using tw::testing::shellQuote;
using tw::testing::TempDir;

// Makes cf_all.xlsx (every rule type on sheet Data, sparklines, a rule outside the used range),
// dv_all.xlsx (every validation type, a list on sheet Lists) and dv_x14.xlsx (dv_all with an x14
// validation as Excel 2010 writes lists on other sheets) in the folder given.
const char* const kMakeInputs = R"PY(
import sys, xlsxwriter, datetime, zipfile, re, os
out = sys.argv[1]
def cf_book(path):
    wb = xlsxwriter.Workbook(path)
    ws = wb.add_worksheet('Data')
    other = wb.add_worksheet('Other Sheet')
    for r in range(20):
        for c in range(10):
            ws.write(r + 1, c + 1, (r * 7 + c * 3) % 23 - 5)
    for r in range(5):
        other.write(r, 0, 'item%d' % r)
    ws.write(20, 12, 'end')
    red = wb.add_format({'font_color': '#9C0006', 'bg_color': '#FFC7CE'})
    bord = wb.add_format({'border': 2, 'border_color': '#00FF00', 'num_format': '0.00%', 'bold': True, 'italic': True})
    ws.conditional_format('B2:C5', {'type': 'cell', 'criteria': 'between', 'minimum': 2, 'maximum': 6, 'format': red, 'stop_if_true': True})
    ws.conditional_format('B2:K21', {'type': 'formula', 'criteria': '=$B2>$C$3', 'format': bord})
    ws.conditional_format('D2:D21', {'type': '2_color_scale'})
    ws.conditional_format('E2:E21', {'type': '3_color_scale', 'mid_type': 'percentile', 'mid_value': 40})
    ws.conditional_format('F2:F21', {'type': 'data_bar', 'data_bar_2010': True, 'bar_negative_color': '#FF00FF', 'bar_solid': True})
    ws.conditional_format('G2:G21', {'type': 'icon_set', 'icon_style': '4_arrows', 'reverse_icons': True, 'icons_only': True})
    ws.conditional_format('H2:H21', {'type': 'top', 'value': 10, 'criteria': '%', 'format': red})
    ws.conditional_format('H2:H21', {'type': 'bottom', 'value': 3, 'format': bord})
    ws.conditional_format('I2:I21', {'type': 'average', 'criteria': '1 std dev below', 'format': red})
    ws.conditional_format('J2:J21', {'type': 'duplicate', 'format': red})
    ws.conditional_format('K2:K21', {'type': 'unique', 'format': bord})
    ws.conditional_format('B22:K22', {'type': 'text', 'criteria': 'containing', 'value': 'ab', 'format': red})
    ws.conditional_format('B23:K23', {'type': 'text', 'criteria': 'begins with', 'value': 'x', 'format': red})
    ws.conditional_format('B24:K24', {'type': 'time_period', 'criteria': 'last week', 'format': red})
    ws.conditional_format('B25:K25', {'type': 'blanks', 'format': bord})
    ws.conditional_format('B26:K26', {'type': 'errors', 'format': bord})
    ws.conditional_format('B3:C4', {'type': 'cell', 'criteria': '>', 'value': '$B$2', 'format': red, 'multi_range': 'B3:C4 E5:F6'})
    # outside the used range: a single-sheet paste cuts it away
    ws.conditional_format('M30:N40', {'type': 'cell', 'criteria': '>', 'value': 1, 'format': red})
    ws.add_sparkline('L2', {'range': 'Data!B2:K2', 'markers': True, 'negative_points': True})
    ws.add_sparkline('L3', {'range': "'Other Sheet'!A1:A5", 'type': 'column'})
    ws.add_sparkline('L4', {'range': 'Data!B4:K4', 'type': 'win_loss'})
    wb.close()

def dv_book(path):
    wb = xlsxwriter.Workbook(path)
    ws = wb.add_worksheet('Input')
    lists = wb.add_worksheet('Lists')
    for r in range(5):
        lists.write(r, 0, 'opt%d' % r)
    for r in range(12):
        ws.write(r, 0, 'row%d' % r)
        ws.write(r, 5, r)
    ws.data_validation('B1', {'validate': 'integer', 'criteria': 'between', 'minimum': 1, 'maximum': 10,
                              'input_title': 'Whole', 'input_message': 'Between 1 and 10', 'error_title': 'No', 'error_message': 'Out of range'})
    ws.data_validation('B2:B3', {'validate': 'decimal', 'criteria': '>', 'value': 0.5, 'error_type': 'warning'})
    ws.data_validation('B4', {'validate': 'date', 'criteria': 'between', 'minimum': datetime.date(2020, 1, 1), 'maximum': datetime.date(2020, 12, 31), 'error_type': 'information'})
    ws.data_validation('B5', {'validate': 'time', 'criteria': '<', 'value': datetime.time(12, 0)})
    ws.data_validation('B6', {'validate': 'length', 'criteria': '<=', 'value': 5, 'ignore_blank': False})
    ws.data_validation('B7:B9', {'validate': 'custom', 'value': '=F7>A$1'})
    ws.data_validation('C1:C12', {'validate': 'list', 'source': ['red', 'green', 'blue'], 'dropdown': False})
    ws.data_validation('D1:D12', {'validate': 'list', 'source': '=$F$1:$F$12'})
    ws.data_validation('E1:E12', {'validate': 'list', 'source': '=Lists!$A$1:$A$5'})
    ws.data_validation('H20', {'validate': 'integer', 'criteria': '>', 'value': 0})  # outside the used range
    wb.close()

def x14_dv(path, src):
    # An x14 validation, as Excel 2010 writes lists on other sheets.
    zin = zipfile.ZipFile(src)
    zout = zipfile.ZipFile(path, 'w', zipfile.ZIP_DEFLATED)
    for item in zin.infolist():
        data = zin.read(item.filename)
        if item.filename == 'xl/worksheets/sheet1.xml':
            s = data.decode()
            ext = ('<extLst><ext uri="{CCE6A557-97BC-4b89-ADB6-D9C93CAAB3DF}" '
                   'xmlns:x14="http://schemas.microsoft.com/office/spreadsheetml/2009/9/main">'
                   '<x14:dataValidations count="1" xmlns:xm="http://schemas.microsoft.com/office/excel/2006/main">'
                   '<x14:dataValidation type="list" allowBlank="1" showInputMessage="1" showErrorMessage="1">'
                   '<x14:formula1><xm:f>Lists!$A$1:$A$5</xm:f></x14:formula1><xm:sqref>G1:G4</xm:sqref>'
                   '</x14:dataValidation></x14:dataValidations></ext></extLst>')
            s = s.replace('</worksheet>', ext + '</worksheet>')
            data = s.encode()
        zout.writestr(item, data)
    zout.close()

cf_book(os.path.join(out, 'cf_all.xlsx'))
dv_book(os.path.join(out, 'dv_all.xlsx'))
x14_dv(os.path.join(out, 'dv_x14.xlsx'), os.path.join(out, 'dv_all.xlsx'))
)PY";

fs::path sharedDir() {
  const char* dir = std::getenv("TW_SHARED_DIR");
  return dir ? fs::path(dir) : fs::path();
}

bool haveTools() {
  const fs::path d = sharedDir();
  return !d.empty() && fs::exists(d / "tools/feature_check.py") && fs::exists(d / "corpus/features");
}

#define NEED_TOOLS() \
  if (!haveTools()) GTEST_SKIP() << "TW_SHARED_DIR does not lead to the feature corpus and its tools"

void combineInto(const std::vector<std::string>& names, const std::string& output, MergeMode mode) {
  combineFiles(startEngineApplication, {names, mode, [] { return false; }, output});
}

// What the feature check says that was not kept ("LOST ..." and "ALTERED ..." lines), and its last line.
struct Check {
  std::vector<std::string> notKept;
  std::string summary;
  int status = -1;
};

Check featureCheck(const std::string& mode, const std::string& output, const std::vector<std::string>& inputs) {
  std::string cmd = std::string(kPython) + " " + shellQuote((sharedDir() / "tools/feature_check.py").string()) +
                    " --mode " + mode + " " + shellQuote(output);
  for (const std::string& in : inputs) cmd += " " + shellQuote(in);
  Check c;
  std::istringstream out(runCommand(cmd + " 2>&1", &c.status));
  for (std::string line; std::getline(out, line);) {
    if (line.rfind("LOST", 0) == 0 || line.rfind("ALTERED", 0) == 0) c.notKept.push_back(line);
    if (line.rfind("features:", 0) == 0) c.summary = line;
  }
  return c;
}

// The schema check's verdict; empty when the package is valid.
std::string invalid(const std::string& output) {
  int status = -1;
  std::string out = runCommand(std::string(kPython) + " " +
                                   shellQuote((sharedDir() / "tools/xlsx_validate.py").string()) + " " +
                                   shellQuote(output) + " 2>&1",
                               &status);
  return status == 0 ? std::string() : out;
}

std::vector<std::string> corpusFiles() {
  std::vector<std::string> files;
  for (const auto& e : fs::directory_iterator(sharedDir() / "corpus/features")) {
    const std::string n = e.path().filename().string();
    if (n.find("cond_format") != std::string::npos || n.find("data_validation") != std::string::npos)
      files.push_back(e.path().string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

TEST(RulesOnCorpus, EveryRuleAndItsFormatIsKeptInBothModesFileByFileAndAllTogether) {
  NEED_TOOLS();
  TempDir dir;
  const std::vector<std::string> files = corpusFiles();
  ASSERT_GE(files.size(), 10u);
  std::vector<std::vector<std::string>> runs;
  for (const std::string& f : files) runs.push_back({f});
  runs.push_back(files);  // formats of every file in one styles part, sheet names taken
  for (size_t i = 0; i < runs.size(); ++i) {
    for (auto [mode, check] : {std::pair{MergeMode::MultipleSheets, "multi"}, std::pair{MergeMode::SingleSheet, "single"}}) {
      const std::string out = dir.file(std::to_string(i) + check + ".xlsx");
      combineInto(runs[i], out, mode);
      const Check c = featureCheck(check, out, runs[i]);
      EXPECT_EQ(c.status, 0) << runs[i].front() << " " << check << ": " << c.summary
                             << (c.notKept.empty() ? "" : "\n" + c.notKept.front());
      EXPECT_EQ(invalid(out), "") << runs[i].front() << " " << check;
    }
  }
}

class RulesOnOwnFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!haveTools()) GTEST_SKIP() << "TW_SHARED_DIR does not lead to the feature corpus and its tools";
    int status = -1;
    runCommand(std::string(kPython) + " -c 'import xlsxwriter, openpyxl' 2>/dev/null", &status);
    if (status != 0) GTEST_SKIP() << "needs /usr/bin/python3 with xlsxwriter and openpyxl";
    runPython(dir_, kMakeInputs, {dir_.path().string()}, &status);
    ASSERT_EQ(status, 0);
  }
  std::string in(const std::string& name) const { return dir_.file(name); }
  TempDir dir_;
};

TEST_F(RulesOnOwnFiles, ASheetCopyKeepsEveryRuleTypeValidationAndSparkline) {
  const std::vector<std::string> inputs{in("cf_all.xlsx"), in("dv_x14.xlsx")};
  const std::string out = dir_.file("multi.xlsx");
  combineInto(inputs, out, MergeMode::MultipleSheets);
  const Check c = featureCheck("multi", out, inputs);
  EXPECT_EQ(c.status, 0) << c.summary << (c.notKept.empty() ? "" : "\n" + c.notKept.front());
  EXPECT_EQ(invalid(out), "");
}

// Pasted into another workbook, a rule whose formula names another sheet of its file has nothing to
// refer to: it stays behind (the engine says so) and everything else arrives, twice over.
TEST_F(RulesOnOwnFiles, APasteKeepsAllButWhatRefersToOtherSheets) {
  const std::vector<std::string> inputs{in("cf_all.xlsx"), in("dv_x14.xlsx"), in("cf_all.xlsx")};
  const std::string out = dir_.file("single.xlsx");
  combineInto(inputs, out, MergeMode::SingleSheet);
  const Check c = featureCheck("single", out, inputs);
  ASSERT_EQ(c.notKept.size(), 3u) << c.summary;
  for (const std::string& line : c.notKept) {
    const bool otherSheet = line.find("Lists!") != std::string::npos ||
                            line.find("sparklines: 2 of 3 kept") != std::string::npos;
    EXPECT_TRUE(otherSheet) << line;
  }
  EXPECT_EQ(invalid(out), "");
}

TEST_F(RulesOnOwnFiles, OpenpyxlAndLibreOfficeSeeTheRulesOfAPaste) {
  if (std::system("command -v soffice >/dev/null 2>&1") != 0) GTEST_SKIP() << "LibreOffice is not installed";
  const std::string out = dir_.file("seen.xlsx");
  // Blocks: Data at rows 2-21, Other Sheet 22-26, Input 27-38, Lists 39-43, Data again from 44.
  combineInto({in("cf_all.xlsx"), in("dv_all.xlsx"), in("cf_all.xlsx")}, out, MergeMode::SingleSheet);

  int status = -1;
  const std::string seen = runPython(dir_, R"PY(
import sys, warnings, openpyxl
warnings.simplefilter('ignore')
ws = openpyxl.load_workbook(sys.argv[1]).worksheets[0]
for cf in ws.conditional_formatting:
    for r in cf.rules:
        if r.type in ('cellIs', 'expression', 'dataBar'):
            print('cf', cf.sqref, r.type, ','.join(r.formula))
for dv in ws.data_validations.dataValidation:
    if dv.type in ('list', 'custom'):
        print('dv', dv.sqref, dv.type, dv.formula1)
)PY",
                                     {out}, &status);
  ASSERT_EQ(status, 0) << seen;
  for (const char* line : {"cf A2:B5 cellIs 2,6", "cf A2:J21 expression $B2>$C$3", "cf A3:B4 D5:E6 cellIs $B$2",
                           "cf E2:E21 dataBar ", "cf A44:J63 expression $B44>$C$3", "cf E44:E63 dataBar ",
                           "dv C27:C38 list \"red,green,blue\"", "dv D27:D38 list $F$1:$F$12",
                           "dv B33:B35 custom F33>A$1"}) {
    EXPECT_NE(seen.find(std::string(line) + "\n"), std::string::npos) << line << " in\n" << seen;
  }

  const std::string profile = "file://" + dir_.file("lo-profile");
  runCommand("cd " + shellQuote(dir_.path().string()) + " && timeout 180 soffice --headless -env:UserInstallation=" +
                 profile + " --convert-to ods seen.xlsx >/dev/null 2>&1",
             &status);
  ASSERT_EQ(status, 0);
  const std::string content = runCommand("unzip -p " + shellQuote(dir_.file("seen.ods")) + " content.xml");
  auto count = [&](const std::string& s) {
    size_t n = 0;
    for (size_t at = content.find(s); at != std::string::npos; at = content.find(s, at + 1)) ++n;
    return n;
  };
  EXPECT_GE(count("<calcext:conditional-format "), 20u);
  EXPECT_GE(count("<table:content-validation "), 8u);
  // Each pasted 2010 data bar keeps its negative colour: the second paste is tied to its own extension.
  EXPECT_EQ(count("calcext:negative-color=\"#ff00ff\""), 2u);
  EXPECT_EQ(count("<calcext:sparkline "), 4u);
}

}  // namespace
}  // namespace tw::combine
