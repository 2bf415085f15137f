/*
 * Saves workbooks as XLSX and checks what different readers get back from the file: openpyxl
 * through a small Python script, LibreOffice through its CSV export, and the project's own
 * readXlsx. A workbook is built cell by cell or loaded from CSV, written into a temporary
 * directory, and the reader's result is compared as text or bit by bit. Tests on the fixture need
 * openpyxl and are skipped as a whole without it, while the exactness tests check the own reader
 * first and ask openpyxl only at the end, if at all. Rows and columns count from 0 in the model
 * and from 1 in what openpyxl prints, so model cell (2, 0) appears as A3.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "spreadsheet/csv/csv_writer.h"
#include "spreadsheet/numfmt/number_format.h"
#include "spreadsheet/workbook_io.h"
#include "spreadsheet/xlsx/xlsx_reader.h"
#include "spreadsheet/test_files.h"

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
  // A skip raised in SetUp keeps the test body from running, so the bodies below may call Python
  // without checking for it again.
  void SetUp() override {
    if (!test::haveOpenpyxl()) GTEST_SKIP() << "/usr/bin/python3 with openpyxl is not installed";
  }
  // The script gets the file's path as sys.argv[1], and what it prints is the result. The file
  // name is fixed, so a second call within one test writes to the same out.xlsx.
  std::string roundTrip(const Workbook& wb) {
    std::string out = dir.file("out.xlsx");
    saveWorkbook(wb, out, kFormatXlsx);
    return test::runPython(kDump, out);
  }
  // GoogleTest builds a new fixture object for each test, so each gets its own directory and file
  // names may repeat between tests.
  test::TempDir dir;
};

TEST_F(XlsxWriterTest, CarriesValuesStylesMergesSizesAndSheetStates) {
  auto wb = newWorkbook();
  Sheet& s = *wb->sheets[0];
  s.name = "Data";
  Style st;
  st.font.bold = true;
  // The script prints the fill colour only for a solid fill, so FFFFFF00 in the expected text
  // checks the pattern as well as the colour. In the same way, border style 2 must arrive as
  // "medium" and horizontal alignment 2 as "center".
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
  // The formula is stored without its equals sign, next to a cached result of 7. The script loads
  // the workbook without data_only, so openpyxl reports the formula '=A1*2' and the 7 does not
  // appear in the dump.
  Cell f;
  f.type = CellType::Number;
  f.number = 7;
  f.formula = s.addFormula("A1*2");
  s.put(2, 0, f);
  // A range is first row, first column, last row, last column, with both ends included: {3, 0, 4,
  // 1} is A4:B5.
  s.merges.push_back(Range{3, 0, 4, 1});
  setString(*wb, s, 3, 0, "merged");
  s.columns[1] = ColumnInfo{20.7109375, false, 0};
  s.columns[3] = ColumnInfo{0, true, 0};
  s.rows[1].height = 30;
  s.rows[2].hidden = true;
  Sheet& hidden = wb->addSheet("Secret");
  hidden.state = SheetState::Hidden;
  setNumber(*wb, hidden, 0, 0, 1);

  // Of the merged block only A4 has a line, because the other three cells have neither value nor
  // style and the script passes over those. The width 20.7109375 appears as 20.71 because the
  // script rounds to two places.
  const std::string expected =
      "sheet Data visible\n"
      "A1 float 3.5 0.00 bold FFFFFF00 medium center\n"
      "B1 str 'text & <xml>' General - - - -\n"
      "A2 bool True General - - - -\n"
      "B2 str '#N/A' General - - - -\n"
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
  // The first nine fields land in A1 to I1 and are checked below. The unquoted comma in "1,234"
  // separates fields, so it gives two cells, J1 and K1, which are not checked.
  test::writeFile(dir.file("in.csv"),
                  "00123,1234567890123456789,3.10,2024-01-15,TRUE, padded ,=1+1,42,-2.5,1,234\r\n");
  auto wb = openWorkbook(dir.file("in.csv"));
  std::string dump = roundTrip(*wb);
  // As a number, 00123 would lose its leading zeros. The 19 digits in B1 are beyond 2^53, where a
  // double can no longer hold each integer, so they too must stay text.
  EXPECT_NE(dump.find("A1 str '00123' General"), std::string::npos) << dump;
  EXPECT_NE(dump.find("B1 str '1234567890123456789' General"), std::string::npos) << dump;
  EXPECT_NE(dump.find("E1 bool True General"), std::string::npos) << dump;
  EXPECT_NE(dump.find("F1 str ' padded ' General"), std::string::npos) << dump;
  EXPECT_NE(dump.find("G1 str '=1+1' General"), std::string::npos) << dump;  // text, not a formula
  EXPECT_NE(dump.find("H1 int 42 General"), std::string::npos) << dump;
  EXPECT_NE(dump.find("I1 float -2.5 General"), std::string::npos) << dump;
  // The expected type depends on formatNumber: a field may become a number only if formatting that
  // number gives the field's text again. Serial 45306 is 2024-01-15, and 3.1 under "0.00" is
  // "3.10". Where the formatter does not give these texts, both fields must arrive as strings.
  if (formatNumber(45306, "yyyy-mm-dd") == "2024-01-15" && formatNumber(3.1, "0.00") == "3.10") {
    EXPECT_NE(dump.find("C1 float 3.1 0.00"), std::string::npos) << dump;
    EXPECT_NE(dump.find("D1 datetime datetime.datetime(2024, 1, 15, 0, 0) yyyy-mm-dd"), std::string::npos)
        << dump;
  } else {
    EXPECT_NE(dump.find("C1 str '3.10'"), std::string::npos) << dump;
    EXPECT_NE(dump.find("D1 str '2024-01-15'"), std::string::npos) << dump;
  }
}

// LibreOffice reads the file independently: its CSV export of our XLSX must show every cell as our
// own CSV output shows it.
TEST(XlsxWriterLibreOffice, ShowsWhatWeShow) {
  if (std::system("command -v soffice >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "LibreOffice (soffice) is not installed";
  test::TempDir dir;
  // The input mixes non-ASCII names, a quoted field with a comma, doubled quotes and markup, a
  // date with a time, a percentage, and texts that resemble a number or a formula. Each must look
  // the same in both exports.
  test::writeFile(dir.file("in.csv"),
                  "name,amount,when,ok,code,note\r\n"
                  "Zo\xC3\xAB,3.10,2024-01-15,TRUE,00123,\"a, \"\"quoted\"\" <b>&amp;</b>\"\r\n"
                  "\xE6\x9D\xB1\xE4\xBA\xAC,-1234.5,2000-02-29 13:45:30,FALSE,=1+1,12%\r\n");
  auto wb = openWorkbook(dir.file("in.csv"));
  saveWorkbook(*wb, dir.file("out.xlsx"), kFormatXlsx);
  // The command changes into the temporary directory so that out.xlsx and the output directory lo
  // can be relative. The separate UserInstallation profile keeps the run apart from the user's own
  // LibreOffice settings and from an instance already running. In the filter options, 44 and 34
  // are the character codes of the comma and the double quote.
  std::string cmd =
      "cd '" + dir.path().string() + "' && soffice -env:UserInstallation=file://" + dir.path().string() +
      "/profile --headless --convert-to 'csv:Text - txt - csv (StarCalc):44,34,76,1,,1033,false,true,true' " +
      "--outdir lo out.xlsx >/dev/null 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  std::string theirs = test::readFile(dir.file("lo/out.csv"));
  std::string ours = csvText(*wb, *wb->sheets[0]);
  std::string normalised;
  // Only the carriage return of a CR LF pair is dropped, so "a\r\nb" becomes "a\nb" while a lone
  // carriage return stays and would show up as a difference. Their text is compared unchanged.
  for (size_t i = 0; i < ours.size(); ++i) {
    if (ours[i] == '\r' && i + 1 < ours.size() && ours[i + 1] == '\n') continue;
    normalised += ours[i];
  }
  EXPECT_EQ(theirs, normalised);
}

// ---- exactness ----------------------------------------------------------------------------------

// Every value a cell holds, as one line per cell; styles by content, so that two workbooks with
// different style tables compare equal when their cells look the same.
std::string describe(const Workbook& wb) {
  std::ostringstream o;
  // Turns a style index into the style's content, since the same look may have a different index
  // in the two workbooks. It writes to a stream of its own, so switching to hexadecimal for the
  // colours does not affect the numbers the caller prints.
  auto style = [&](uint32_t i) {
    const Style& s = wb.styles.at(i);
    const Font& f = s.font;
    const Border& b = s.border;
    const Alignment& a = s.alignment;
    std::ostringstream t;
    t << s.numberFormat << "|" << f.name << " " << f.size << " " << f.bold << f.italic << f.strike
      << int(f.underline) << int(f.script) << " " << std::hex << f.color << "|" << int(s.fill.pattern) << " "
      << s.fill.fgColor << " " << s.fill.bgColor << "|";
    for (const BorderLine* l : {&b.left, &b.right, &b.top, &b.bottom, &b.diagonal})
      t << int(l->style) << ":" << l->color << " ";
    t << b.diagonalUp << b.diagonalDown << std::dec << "|" << int(a.horizontal) << int(a.vertical) << a.wrap
      << a.shrink << " " << a.rotation << " " << int(a.indent) << "|" << s.locked << s.hidden;
    return t.str();
  };
  o << "1904 " << wb.date1904 << "\n";
  for (const auto& sp : wb.sheets) {
    const Sheet& s = *sp;
    o << "sheet " << s.name << " " << int(s.state) << " " << s.defaultRowHeight << " " << s.defaultColumnWidth
      << "\n";
    for (const auto& [c, info] : s.columns)
      o << "col " << c << " " << info.width << " " << info.hidden << " " << style(info.style) << "\n";
    for (const Range& m : s.merges) o << "merge " << rangeToA1(m) << "\n";
    for (size_t r = 0; r < s.rows.size(); ++r) {
      const Row& row = s.rows[r];
      // A row without height, hidden flag or style gets no line of its own, so it makes no
      // difference whether a reader keeps a record for such a row. Its cells are still listed
      // below.
      if (row.height || row.hidden || row.style)
        o << "row " << r << " " << row.height << " " << row.hidden << " " << style(row.style) << "\n";
      for (const Cell& c : row.cells()) {
        o << cellToA1(uint32_t(r), c.col) << " " << int(c.type) << " ";
        switch (c.type) {
          case CellType::Number: {
            // The raw bits are printed because stream output rounds to six digits by default: 0.1
            // + 0.2 and 0.3 would both print as 0.3, although their last bits differ. It also
            // tells -0.0 from 0.0.
            uint64_t bits;
            std::memcpy(&bits, &c.number, 8);
            o << std::hex << bits << std::dec;
            break;
          }
          case CellType::String:
            // The text is looked up in its own workbook's string table, so the two tables may
            // number their strings differently.
            o << "'" << wb.strings.get(c.text) << "'";
            break;
          case CellType::Boolean:
            o << c.boolean;
            break;
          case CellType::Error:
            o << errorText(c.error);
            break;
          // An empty cell has no value to print, but its style and formula still follow below,
          // which covers styled blanks and formulas without a result.
          case CellType::Empty:
            break;
        }
        o << " " << style(c.style);
        if (const std::string* f = s.formulaOf(c)) {
          o << " =" << *f;
          // The key holds the row above the low 16 bits and the column within them, so A4, row 3
          // and column 0, has key 196608. The range is printed only if the cell has the flag and
          // the map has an entry; losing either one changes the text.
          auto a = s.arrayRanges.find(uint64_t(r) << 16 | c.col);
          if ((c.flags & kCellArrayFormula) && a != s.arrayRanges.end())
            o << " {" << rangeToA1(a->second) << "}";
        }
        o << "\n";
      }
    }
  }
  return o.str();
}

// A workbook with everything the model holds, saved and read back by our own reader, is the same.
TEST(XlsxWriterExact, OwnReaderReadsBackEverything) {
  test::TempDir dir;
  Workbook wb;
  wb.date1904 = true;
  Sheet& s = wb.addSheet("Data & <more>");
  Style st;
  st.numberFormat = "0.000";
  st.font = Font{"Arial", 9.5, true, true, true, 2, 1, 0xFF112233};
  st.fill = Fill{5, 0xFF00FF00, 0xFF0000FF};
  st.border.left = {1, 0xFFFF0000};
  // The right and bottom lines have colour 0 and the others a real one, so both kinds have to
  // survive the trip.
  st.border.right = {2, 0};
  st.border.top = {13, 0xFF010203};
  st.border.bottom = {6, 0};
  st.border.diagonal = {7, 0xFF00FF00};
  st.border.diagonalUp = true;
  st.alignment = Alignment{7, 0, true, true, 135, 3};
  st.locked = false;
  st.hidden = true;
  const uint32_t rich = wb.addStyle(st);
  Style dated;
  dated.numberFormat = "mm-dd-yy";  // a built-in one
  const uint32_t date = wb.addStyle(dated);
  Style custom;
  // The quotes have to be escaped inside an XML attribute, and the euro sign is a multi-byte UTF-8
  // character, so the format code tests more than plain copying.
  custom.numberFormat = "[Red]#,##0.00 \"\xE2\x82\xAC\";\\-0";
  custom.fill = Fill{17, 0, 0};  // the reserved gray125
  custom.alignment.rotation = 255;
  const uint32_t money = wb.addStyle(custom);

  setNumber(wb, s, 0, 0, 0.1 + 0.2, rich);
  setNumber(wb, s, 0, 1, 45306, date);
  setNumber(wb, s, 0, 2, -1234.5, money);
  // An XML parser turns CR LF into a single LF and may drop outer spaces unless told to keep them,
  // so this text comes back only if the writer guards against both.
  setString(wb, s, 0, 3, "  padded\tand\r\nlines ");
  setBoolean(wb, s, 1, 0, false);
  setError(wb, s, 1, 1, ErrorCode::Div0);
  // With no value and no formula, this cell exists only through its style, and a writer that
  // passes over empty cells would lose it.
  Cell styledEmpty;
  styledEmpty.style = rich;
  s.put(1, 5, styledEmpty);
  // Registers the text with sheet s and returns a cell that refers to it. The caller sets the
  // cached result matching the type before putting the cell, and the cell must go into s, whose
  // formula table it refers to.
  auto formula = [&](const char* text, CellType type) {
    Cell cell;
    cell.formula = s.addFormula(text);
    cell.type = type;
    return cell;
  };
  // The literal _x0041_ looks like the XLSX escape for "A". The formula must come back with the
  // seven characters as they stand, and with its ampersand and quotes.
  Cell f1 = formula("SUM(A1:C1)&\"_x0041_\"", CellType::String);
  f1.text = wb.strings.add("text result");
  s.put(2, 0, f1);
  Cell f2 = formula("A2=FALSE", CellType::Boolean);
  f2.boolean = true;
  s.put(2, 1, f2);
  Cell f3 = formula("1/0", CellType::Error);
  f3.error = ErrorCode::Div0;
  s.put(2, 2, f3);
  s.put(2, 3, formula("NOW()", CellType::Empty));  // no cached value
  Cell f4 = formula("A1*3", CellType::Number);
  f4.number = 0.9000000000000001;
  s.put(2, 4, f4);
  Cell arr = formula("A1:B1*2", CellType::Number);
  arr.number = 0.6000000000000001;
  // An array formula takes three things: the formula on its first cell, this flag, and its range
  // in arrayRanges under that cell's key. Here the range is A4:B4.
  arr.flags |= kCellArrayFormula;
  s.put(3, 0, arr);
  s.arrayRanges[uint64_t(3) << 16 | 0] = Range{3, 0, 3, 1};
  // B4 lies inside the array's range but is an ordinary number cell, and must come back without a
  // formula of its own.
  setNumber(wb, s, 3, 1, 0);
  // This is XFD1048576, the last cell an XLSX sheet can have.
  setString(wb, s, 1048575, 16383, "far corner");
  s.merges.push_back(Range{5, 0, 6, 2});
  s.columns[0] = ColumnInfo{12.5, false, money};
  s.columns[1] = ColumnInfo{0, true, 0};
  // Columns C and D have equal settings, which XLSX can store as one element covering both. The
  // reader must still give two entries, since each column is described on its own line.
  s.columns[2] = ColumnInfo{30, false, 0};
  s.columns[3] = ColumnInfo{30, false, 0};
  s.rows[0].height = 14.4f;
  s.rows[1].hidden = true;
  s.rows[7].style = rich;  // a row with a style and no cells
  s.rows[7].height = 9;
  s.defaultRowHeight = 16.5;
  s.defaultColumnWidth = 11;
  Sheet& hidden = wb.addSheet("Hidden");
  hidden.state = SheetState::Hidden;
  setNumber(wb, hidden, 0, 0, 1);
  Sheet& veryHidden = wb.addSheet("Very hidden");
  veryHidden.state = SheetState::VeryHidden;
  wb.addSheet("Empty");

  const std::string out = dir.file("out.xlsx");
  saveWorkbook(wb, out, kFormatXlsx);
  auto back = readXlsx(out);
  EXPECT_EQ(describe(*back), describe(wb));
}

// A workbook must show a sheet: with none visible the first is shown, and one without sheets gets
// an empty one.
TEST_F(XlsxWriterTest, AlwaysShowsASheet) {
  Workbook wb;
  wb.addSheet("A").state = SheetState::Hidden;
  wb.addSheet("B").state = SheetState::VeryHidden;
  std::string out = dir.file("hidden.xlsx");
  saveWorkbook(wb, out, kFormatXlsx);
  // Only the first sheet's state changes in the file. B stays veryHidden, since one visible sheet
  // is enough.
  EXPECT_EQ(test::runPython(kDump, out), "sheet A visible\nmerged []\nsheet B veryHidden\nmerged []\n");

  Workbook none;
  out = dir.file("none.xlsx");
  saveWorkbook(none, out, kFormatXlsx);
  EXPECT_EQ(test::runPython(kDump, out), "sheet Sheet1 visible\nmerged []\n");
}

// Numbers are written as the shortest text that reads back as the same double.
TEST(XlsxWriterExact, NumbersReadBackBitForBit) {
  // The values include subnormals (1e-310 and 5e-324), the largest finite double, a negative zero
  // and an integer beyond 2^53. The Python script further down reads exactly ten rows, so a change
  // in the number of values needs its range and expected text changed too.
  const double values[] = {0.1 + 0.2, 1e-310,           1.7976931348623157e308, -0.0,
                           5e-324,    1.0 / 3,          123456789012345678.0,   -2.5,
                           1e21,      45306.99999999999};
  test::TempDir dir;
  auto wb = newWorkbook();
  Sheet& s = *wb->sheets[0];
  for (size_t i = 0; i < std::size(values); ++i) setNumber(*wb, s, uint32_t(i), 0, values[i]);
  // It goes into column B, so that the loop over column A still finds a finite number in each row.
  setNumber(*wb, s, 0, 1, INFINITY);  // no file can hold it: the error it stands for
  const std::string out = dir.file("out.xlsx");
  saveWorkbook(*wb, out, kFormatXlsx);

  auto back = readXlsx(out);
  const Sheet& b = *back->sheets[0];
  for (size_t i = 0; i < std::size(values); ++i) {
    auto c = b.find(uint32_t(i), 0);
    ASSERT_TRUE(c && c->type == CellType::Number) << i;
    // Comparing bytes is stricter than ==, which would accept 0.0 for -0.0.
    EXPECT_EQ(std::memcmp(&c->number, &values[i], sizeof(double)), 0) << i << ": " << c->number;
  }
  auto inf = b.find(0, 1);
  ASSERT_TRUE(inf);
  EXPECT_EQ(inf->type, CellType::Error);

  // The skip comes only here so that the checks with the own reader run on machines without
  // openpyxl too.
  if (!test::haveOpenpyxl()) GTEST_SKIP() << "/usr/bin/python3 with openpyxl is not installed";
  // The fourth value is expected as 0.0: the sign of -0.0 does not show through openpyxl, although
  // the own reader had to keep it above. The script converts to float because openpyxl may return
  // whole numbers as int, which print differently.
  EXPECT_EQ(test::runPython(R"(
import sys, openpyxl
ws = openpyxl.load_workbook(sys.argv[1]).active
print(" ".join(repr(float(ws.cell(r, 1).value)) for r in range(1, 11)))
)",
                            out),
            "0.30000000000000004 1e-310 1.7976931348623157e+308 0.0 5e-324 0.3333333333333333 "
            "1.2345678901234568e+17 -2.5 1e+21 45306.99999999999\n");
}

// Error cells and the cached results of formulas keep their types for other readers too.
TEST_F(XlsxWriterTest, ErrorsAndFormulaResultsKeepTheirTypes) {
  auto wb = newWorkbook();
  Sheet& s = *wb->sheets[0];
  setError(*wb, s, 0, 0, ErrorCode::Div0);
  // Puts a cell with the formula A1 into the first row. The callback fills in the cached result
  // before the cell is put, and the field it sets must match the type.
  auto formula = [&](uint32_t col, CellType type, auto set) {
    Cell cell;
    cell.formula = s.addFormula("A1");
    cell.type = type;
    set(cell);
    s.put(0, col, cell);
  };
  formula(1, CellType::Boolean, [](Cell& c) { c.boolean = true; });
  // The result is the text "TRUE", next to a real boolean in the column before. It must arrive as
  // type s, not b.
  formula(2, CellType::String, [&](Cell& c) { c.text = wb->strings.add("TRUE"); });
  formula(3, CellType::Error, [](Cell& c) { c.error = ErrorCode::NA; });
  formula(4, CellType::Number, [](Cell& c) { c.number = 2.5; });
  std::string out = dir.file("out.xlsx");
  saveWorkbook(*wb, out, kFormatXlsx);
  // The file is read twice: with data_only openpyxl gives the cached results, without it the
  // formulas. A1 holds a plain error and no formula, so it reads the same both times.
  EXPECT_EQ(test::runPython(R"(
import sys, openpyxl
for only in (True, False):
    ws = openpyxl.load_workbook(sys.argv[1], data_only=only).active
    print(" ".join(c.data_type + ":" + repr(c.value) for c in ws[1]))
)",
                            out),
            "e:'#DIV/0!' b:True s:'TRUE' e:'#N/A' n:2.5\n"
            "e:'#DIV/0!' f:'=A1' f:'=A1' f:'=A1' f:'=A1'\n");
}

// Texts XML cannot carry as they are come back exactly: control characters, a literal that looks like
// an escape, white space at the ends, the longest text a cell may hold, bytes that are not UTF-8.
TEST(XlsxWriterExact, TextsComeBackAsWritten) {
  // In UTF-8 this takes 32,768 bytes, so a limit counted in bytes instead of characters would
  // reject or shorten it.
  const std::string longest = std::string(32766, 'x') + "\xC3\xA9";  // 32,767 characters, more bytes
  // Each pair is the text written and the text expected back. They differ only for the invalid
  // bytes, where FF and the unfinished C3 each become the replacement character U+FFFD. The Python
  // check below picks cases by position, so new ones belong at the end.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"bell\x07 nul-less \x01\x1F end", "bell\x07 nul-less \x01\x1F end"},
      {"cr\rlf\ncrlf\r\n", "cr\rlf\ncrlf\r\n"},
      {"_x0041_ and _X00e9_ and _x12_", "_x0041_ and _X00e9_ and _x12_"},
      {"   leading and trailing   ", "   leading and trailing   "},
      {"\ttab", "\ttab"},
      {"<&>\"'", "<&>\"'"},
      {"noncharacter \xEF\xBF\xBF and \xF0\x9F\x98\x80", "noncharacter \xEF\xBF\xBF and \xF0\x9F\x98\x80"},
      {"bad \xFF byte \xC3", "bad \xEF\xBF\xBD byte \xEF\xBF\xBD"},
      {longest, longest},
  };
  test::TempDir dir;
  auto wb = newWorkbook();
  Sheet& s = *wb->sheets[0];
  for (size_t i = 0; i < cases.size(); ++i) {
    setString(*wb, s, uint32_t(i), 0, cases[i].first);
    // XLSX keeps a formula's text result in the cell itself, while plain text can go into the
    // shared string table, so column B tests a separate path for the same escapes.
    Cell f;  // the same text as a formula's result
    f.formula = s.addFormula("\"x\"");
    f.type = CellType::String;
    f.text = wb->strings.add(cases[i].first);
    s.put(uint32_t(i), 1, f);
  }
  const std::string out = dir.file("out.xlsx");
  saveWorkbook(*wb, out, kFormatXlsx);
  auto back = readXlsx(out);
  for (size_t i = 0; i < cases.size(); ++i) {
    for (uint32_t col : {0u, 1u}) {
      auto c = back->sheets[0]->find(uint32_t(i), col);
      ASSERT_TRUE(c && c->type == CellType::String) << i;
      EXPECT_EQ(back->strings.get(c->text), cases[i].second) << i << " column " << col;
    }
  }

  // The script first has the zip archive's checksums tested, where None means no damaged member.
  // It then reads rows 3 to 6, which are cases 2 to 5 counted from 0, and the length of row 9, the
  // longest text, which Python counts in characters.
  if (!test::haveOpenpyxl()) GTEST_SKIP() << "/usr/bin/python3 with openpyxl is not installed";
  // openpyxl keeps the escapes of control characters as they stand; the other texts it reads as we do.
  EXPECT_EQ(
      test::runPython(R"(
import sys, openpyxl, zipfile
print(zipfile.ZipFile(sys.argv[1]).testzip())
ws = openpyxl.load_workbook(sys.argv[1]).active
for r in (3, 4, 5, 6):
    print(repr(ws.cell(r, 1).value))
print(len(ws.cell(9, 1).value))
)",
                      out),
      "None\n'_x0041_ and _X00e9_ and _x12_'\n'   leading and trailing   '\n'\\ttab'\n'<&>\"\\''\n32767\n");
}

}  // namespace
}  // namespace tw::sheet
