/*
 * Saves workbooks as XLSX and checks the files through two independent readers. With openpyxl, an
 * embedded Python script prints the file as text, one line per cell, merge list, sized or hidden
 * column and row, and the tests compare that dump as a whole or search it for lines. With
 * LibreOffice, the file is converted back to CSV and compared with csvText for the same workbook.
 * Input comes from a workbook built by hand or loaded from a CSV file, and the files live in a
 * temporary directory. A test is skipped when its reader is not installed.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "spreadsheet/csv_writer.h"
#include "spreadsheet/number_format.h"
#include "spreadsheet/workbook_io.h"
#include "test_files.h"

namespace tw::sheet {
namespace {

// Prints what openpyxl reads: per sheet its name and state, then per cell coordinate, value type,
// value, number format and the style points we set.
const char* const kDump = R"(
import sys, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
for ws in wb.worksheets:
    print("sheet", ws.title, ws.sheet_state)
    for row in ws.iter_rows():
        for c in row:
            if c.value is None and not c.has_style:
                continue
            f = c.font
            print(c.coordinate, type(c.value).__name__, repr(c.value), c.number_format,
                  "bold" if f.b else "-", c.fill.fgColor.rgb if c.fill.fill_type == "solid" else "-",
                  c.border.bottom.style or "-", c.alignment.horizontal or "-")
    print("merged", sorted(str(r) for r in ws.merged_cells.ranges))
    for k, d in sorted(ws.column_dimensions.items()):
        if d.width or d.hidden:
            print("col", k, round(d.width or 0, 2), d.hidden)
    for k, d in sorted(ws.row_dimensions.items()):
        if d.height or d.hidden:
            print("row", k, d.height, d.hidden)
)";

class XlsxWriterTest : public ::testing::Test {
 protected:
  // Skipping here, before the test body runs, keeps a machine without openpyxl from reporting
  // failures.
  void SetUp() override {
    if (!test::haveOpenpyxl()) GTEST_SKIP() << "/usr/bin/python3 with openpyxl is not installed";
  }
  // Returns the text printed by kDump, so expectations have to follow that script's line format
  // and order.
  std::string roundTrip(const Workbook& wb) {
    std::string out = dir.file("out.xlsx");
    saveWorkbook(wb, out, kFormatXlsx);
    return test::runPython(kDump, out);
  }
  test::TempDir dir;
};

TEST_F(XlsxWriterTest, CarriesValuesStylesMergesSizesAndSheetStates) {
  auto wb = newWorkbook();
  Sheet& s = *wb->sheets[0];
  s.name = "Data";
  Style st;
  st.font.bold = true;
  // In the dump, pattern 1 reads back as a solid fill, border style 2 as "medium" and horizontal 2
  // as "center". The colour has alpha first, so opaque yellow is FFFFFF00.
  st.fill.pattern = 1;
  st.fill.fgColor = 0xFFFFFF00;
  st.border.bottom.style = 2;
  st.alignment.horizontal = 2;
  st.numberFormat = "0.00";
  uint32_t styled = wb->addStyle(st);
  setNumber(*wb, s, 0, 0, 3.5, styled);
  setString(*wb, s, 0, 1, "text & <xml>");
  setBoolean(*wb, s, 1, 0, true);
  setError(*wb, s, 1, 1, ErrorCode::NA);
  // The formula cell is assembled by hand: `formula` holds what addFormula returned and 7 is the
  // stored result. openpyxl loads formulas rather than results by default, so the dump shows =A1*2
  // and no 7.
  Cell f;
  f.type = CellType::Number;
  f.number = 7;
  f.formula = s.addFormula("A1*2");
  s.put(2, 0, f);
  // Rows and columns count from zero, first corner then last: {3, 0, 4, 1} is A4:B5. The text goes
  // into the top left cell.
  s.merges.push_back(Range{3, 0, 4, 1});
  setString(*wb, s, 3, 0, "merged");
  // Keys are zero-based, so 1 is column B and 3 is column D. The script rounds 20.7109375 to 20.71
  // and prints a missing width as 0.
  s.columns[1] = ColumnInfo{20.7109375, false, 0};
  s.columns[3] = ColumnInfo{0, true, 0};
  s.rows[1].height = 30;
  s.rows[2].hidden = true;
  Sheet& hidden = wb->addSheet("Secret");
  hidden.state = SheetState::Hidden;
  setNumber(*wb, hidden, 0, 0, 1);

  const std::string expected =
      "sheet Data visible\n"
      "A1 float 3.5 0.00 bold FFFFFF00 medium center\n"
      "B1 str 'text & <xml>' General - - - -\n"
      "A2 bool True General - - - -\n"
      "B2 str '=#N/A' General - - - -\n"
      "A3 str '=A1*2' General - - - -\n"
      "A4 str 'merged' General - - - -\n"
      "merged ['A4:B5']\n"
      "col B 20.71 False\n"
      "col D 0 True\n"
      "row 2 30.0 False\n"
      "row 3 None True\n"
      "sheet Secret hidden\n"
      "A1 int 1 General - - - -\n"
      "merged []\n";
  EXPECT_EQ(roundTrip(*wb), expected);
}

TEST_F(XlsxWriterTest, CsvFieldsArriveWithTheirIntendedTypes) {
  test::writeFile(dir.file("in.csv"),
                  "00123,1234567890123456789,3.10,2024-01-15,TRUE, padded ,=1+1,42,-2.5,1,234\r\n");
  auto wb = openWorkbook(dir.file("in.csv"));
  std::string dump = roundTrip(*wb);
  EXPECT_NE(dump.find("A1 str '00123' General"), std::string::npos) << dump;
  // Nineteen digits are more than a double can hold exactly, so the field has to stay text to keep
  // its last digits.
  EXPECT_NE(dump.find("B1 str '1234567890123456789' General"), std::string::npos) << dump;
  EXPECT_NE(dump.find("E1 bool True General"), std::string::npos) << dump;
  EXPECT_NE(dump.find("F1 str ' padded ' General"), std::string::npos) << dump;
  EXPECT_NE(dump.find("G1 str '=1+1' General"), std::string::npos) << dump;  // text, not a formula
  EXPECT_NE(dump.find("H1 int 42 General"), std::string::npos) << dump;
  EXPECT_NE(dump.find("I1 float -2.5 General"), std::string::npos) << dump;
  // 45306 is the serial number of 15 January 2024. If formatNumber can reproduce both fields
  // exactly, they are expected as a number and a date with a format; otherwise as unchanged text.
  if (formatNumber(45306, "yyyy-mm-dd") == "2024-01-15" && formatNumber(3.1, "0.00") == "3.10") {
    EXPECT_NE(dump.find("C1 float 3.1 0.00"), std::string::npos) << dump;
    EXPECT_NE(dump.find("D1 datetime datetime.datetime(2024, 1, 15, 0, 0) yyyy-mm-dd"), std::string::npos) << dump;
  } else {
    EXPECT_NE(dump.find("C1 str '3.10'"), std::string::npos) << dump;
    EXPECT_NE(dump.find("D1 str '2024-01-15'"), std::string::npos) << dump;
  }
}

// LibreOffice reads the file independently: its CSV export of our XLSX must show every cell as our
// own CSV output shows it.
TEST(XlsxWriterLibreOffice, ShowsWhatWeShow) {
  if (std::system("command -v soffice >/dev/null 2>&1") != 0) GTEST_SKIP() << "LibreOffice (soffice) is not installed";
  test::TempDir dir;
  test::writeFile(dir.file("in.csv"),
                  "name,amount,when,ok,code,note\r\n"
                  "Zo\xC3\xAB,3.10,2024-01-15,TRUE,00123,\"a, \"\"quoted\"\" <b>&amp;</b>\"\r\n"
                  "\xE6\x9D\xB1\xE4\xBA\xAC,-1234.5,2000-02-29 13:45:30,FALSE,=1+1,12%\r\n");
  auto wb = openWorkbook(dir.file("in.csv"));
  saveWorkbook(*wb, dir.file("out.xlsx"), kFormatXlsx);
  // Changing into the temporary directory lets out.xlsx and lo be relative names. The separate
  // profile keeps this run apart from the user's own LibreOffice settings.
  std::string cmd = "cd '" + dir.path().string() + "' && soffice -env:UserInstallation=file://" +
                    dir.path().string() + "/profile --headless --convert-to 'csv:Text - txt - csv (StarCalc):44,34,76,1,,1033,false,true,true' " +
                    "--outdir lo out.xlsx >/dev/null 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  std::string theirs = test::readFile(dir.file("lo/out.csv"));
  std::string ours = csvText(*wb, *wb->sheets[0]);
  std::string normalised;
  // Drops a carriage return only when a line feed follows, so "a\r\nb" becomes "a\nb" while a lone
  // carriage return would still show up as a difference.
  for (size_t i = 0; i < ours.size(); ++i) {
    if (ours[i] == '\r' && i + 1 < ours.size() && ours[i + 1] == '\n') continue;
    normalised += ours[i];
  }
  EXPECT_EQ(theirs, normalised);
}

}  // namespace
}  // namespace tw::sheet
