// Combining XLSX files written by another program, judged by openpyxl and LibreOffice.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <xlsxwriter.h>

#include <cstdlib>

#include "combine/combine_files.h"
#include "combine/engine_application.h"
#include "spreadsheet/test_files.h"

namespace tw::combine {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// One line per cell (coordinate, value, formula text, number format, bold), merge and column width.
const char* const kDump = R"(
import sys, openpyxl
book = openpyxl.load_workbook(sys.argv[1])
for ws in book.worksheets:
    print("sheet", ws.title)
    for row in ws.iter_rows():
        for c in row:
            if c.value is None:
                continue
            print("%s!%s %r %s %s" % (ws.title, c.coordinate, c.value, c.number_format, "bold" if c.font.b else "-"))
    for r in sorted(str(r) for r in ws.merged_cells.ranges):
        print("%s merged %s" % (ws.title, r))
    for k, d in sorted(ws.column_dimensions.items()):
        if d.width:
            print("%s width %s %.0f" % (ws.title, k, d.width))
)";

class XlsxInputsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::haveOpenpyxl()) GTEST_SKIP() << "/usr/bin/python3 with openpyxl is not installed";
    // First file: a block from A1 with formats, a merge, a width and three kinds of formula.
    lxw_workbook* a = workbook_new(dir.file("a.xlsx").c_str());
    lxw_worksheet* data = workbook_add_worksheet(a, "Data");
    lxw_worksheet* other = workbook_add_worksheet(a, "Other");
    lxw_format* bold = workbook_add_format(a);
    format_set_bold(bold);
    lxw_format* money = workbook_add_format(a);
    format_set_num_format(money, "#,##0.00");
    lxw_format* day = workbook_add_format(a);
    format_set_num_format(day, "yyyy-mm-dd");
    worksheet_write_string(data, 0, 0, "Name", bold);
    worksheet_write_string(data, 0, 1, "Amount", bold);
    worksheet_write_string(data, 1, 0, "first", nullptr);
    worksheet_write_number(data, 1, 1, 1234.5, money);
    worksheet_write_string(data, 2, 0, "second", nullptr);
    worksheet_write_number(data, 2, 1, 10, money);
    worksheet_write_formula_num(data, 1, 2, "=B2*2", nullptr, 2469);
    worksheet_write_formula_num(data, 2, 2, "=$B$2+B3", nullptr, 1244.5);
    worksheet_write_formula_num(data, 1, 3, "=Other!A1", nullptr, 42);
    worksheet_write_number(data, 1, 4, 41923, day);  // 2014-10-11
    worksheet_merge_range(data, 4, 0, 4, 1, "merged", nullptr);
    worksheet_set_column(data, 1, 1, 20, nullptr);
    worksheet_write_number(other, 0, 0, 42, nullptr);
    ASSERT_EQ(workbook_close(a), LXW_NO_ERROR);
    // Second file: a block that starts at C5, with a formula inside it.
    lxw_workbook* b = workbook_new(dir.file("b.xlsx").c_str());
    lxw_worksheet* only = workbook_add_worksheet(b, "Data");
    worksheet_write_number(only, 4, 2, 1, nullptr);
    worksheet_write_formula_num(only, 4, 3, "=C5+1", nullptr, 2);
    ASSERT_EQ(workbook_close(b), LXW_NO_ERROR);
  }

  std::string combine(MergeMode mode, bool plain, const std::string& out = "out.xlsx") {
    CombineJob job;
    job.names = {dir.file("a.xlsx"), dir.file("b.xlsx")};
    job.mode = mode;
    job.plainText = [plain] { return plain; };
    job.outputName = dir.file(out);
    combineFiles(startEngineApplication, job);
    return job.outputName;
  }

  test::TempDir dir;
};

TEST_F(XlsxInputsTest, SingleSheetMovesFormulasWithTheirBlockAndKeepsFormats) {
  std::string out = test::runPython(kDump, combine(MergeMode::SingleSheet, false));
  // Row 1 stays empty; a's Data from row 2, a's Other below it, b's block at column A after that.
  EXPECT_THAT(out, HasSubstr("Sheet1!A2 'Name' General bold"));
  EXPECT_THAT(out, HasSubstr("Sheet1!B3 1234.5 #,##0.00 -"));
  EXPECT_THAT(out, HasSubstr("Sheet1!C3 '=B3*2' General"));
  EXPECT_THAT(out, HasSubstr("Sheet1!C4 '=$B$2+B4' General"));
  // A reference to another sheet of the file becomes a link to the file, moved with the block.
  EXPECT_THAT(out, HasSubstr("Sheet1!D3 '=[1]Other!A2' General"));
  EXPECT_THAT(out, HasSubstr("Sheet1!E3 datetime.datetime(2014, 10, 11, 0, 0) yyyy-mm-dd"));
  EXPECT_THAT(out, HasSubstr("Sheet1 merged A6:B6"));
  EXPECT_THAT(out, HasSubstr("Sheet1!A7 42 General"));
  EXPECT_THAT(out, HasSubstr("Sheet1!A8 1 General"));
  EXPECT_THAT(out, HasSubstr("Sheet1!B8 '=A8+1' General"));
}

TEST_F(XlsxInputsTest, PlainTextGivesValuesOnly) {
  std::string out = test::runPython(kDump, combine(MergeMode::SingleSheet, true));
  EXPECT_THAT(out, HasSubstr("Sheet1!A2 'Name' General -"));
  EXPECT_THAT(out, HasSubstr("Sheet1!C3 2469 General"));
  EXPECT_THAT(out, HasSubstr("Sheet1!B8 2 General"));
  EXPECT_THAT(out, Not(HasSubstr("'=")));
  EXPECT_THAT(out, Not(HasSubstr("bold")));
}

TEST_F(XlsxInputsTest, MultipleSheetsKeepFormulasMergesAndWidths) {
  std::string out = test::runPython(kDump, combine(MergeMode::MultipleSheets, false));
  EXPECT_THAT(out, HasSubstr("sheet Data\n"));
  EXPECT_THAT(out, HasSubstr("sheet Other\n"));
  EXPECT_THAT(out, HasSubstr("sheet Data (2)\n"));
  EXPECT_THAT(out, HasSubstr("Data!C2 '=B2*2' General"));
  EXPECT_THAT(out, HasSubstr("Data!C3 '=$B$2+B3' General"));
  // Other is copied after Data: the reference waits for it and points at its copy.
  EXPECT_THAT(out, HasSubstr("Data!D2 '=Other!A1' General"));
  EXPECT_THAT(out, HasSubstr("Data!B2 1234.5 #,##0.00"));
  EXPECT_THAT(out, HasSubstr("Data!A1 'Name' General bold"));
  EXPECT_THAT(out, HasSubstr("Data merged A5:B5"));
  EXPECT_THAT(out, HasSubstr("Data width B 21"));
  EXPECT_THAT(out, HasSubstr("Data (2)!D5 '=C5+1' General"));
}

TEST_F(XlsxInputsTest, LibreOfficeShowsWhatTheInputsShowed) {
  if (std::system("command -v soffice >/dev/null 2>&1") != 0) GTEST_SKIP() << "LibreOffice is not installed";
  std::string out = combine(MergeMode::SingleSheet, false);
  std::string cmd = "cd '" + dir.path().string() + "' && HOME='" + dir.path().string() +
                    "' soffice --headless --calc --convert-to csv --outdir '" + dir.path().string() +
                    "/csv' '" + out + "' >/dev/null 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  std::string csv = test::readFile(dir.file("csv/out.csv"));
  EXPECT_THAT(csv, HasSubstr("Name,Amount,,,\nfirst,1234.5,2469,42,2014-10-11\n"));
  EXPECT_THAT(csv, HasSubstr("\n1,2"));
}

}  // namespace
}  // namespace tw::combine
