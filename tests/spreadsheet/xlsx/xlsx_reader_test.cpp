/*
 * Feeds workbooks to readXlsx and checks the model that comes out, or the message of the error.
 * Most packages are put together from XML strings, so each test controls exactly which markup the
 * reader meets; others come from libxlsxwriter, from the corpus, or from a good file whose bytes
 * are then changed. The fixture gives each test a directory of its own, and small helpers turn a
 * missing or unexpected cell into a telling value instead of a crash. Rows and columns of the
 * model count from zero, so A1 is 0, 0.
 */
#include "spreadsheet/xlsx/xlsx_reader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <xlsxwriter.h>
#include <zlib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "spreadsheet/model/sheet_ops.h"
#include "spreadsheet/xlsx/detail/xlsx_sheet.h"
#include "spreadsheet/xlsx_fixture.h"

namespace fs = std::filesystem;
using namespace tw::sheet;
using ::testing::HasSubstr;
using tw::test::package;
using tw::test::writeZip;

namespace {

// Tests go through write to get a file, then through read for a workbook or failure for an error
// message. The files last only as long as the test.
class XlsxReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name together keep test processes running side by side, and tests within
    // one process, out of each other's files.
    dir_ = fs::temp_directory_path() / ("tw_xlsx_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // A second call with the same name replaces the first file, so a test that needs several files
  // at once must name them.
  std::string write(const std::map<std::string, std::string>& parts, const std::string& name = "book.xlsx") {
    fs::path p = dir_ / name;
    writeZip(p, parts);
    return p.string();
  }
  std::unique_ptr<Workbook> read(const std::map<std::string, std::string>& parts) {
    return readXlsx(write(parts));
  }
  // Returns the reader's message for comparison. Only Error is caught, so an exception of another
  // type still fails the test. A file that reads well yields a sentence of its own, which then
  // shows up in the failed comparison.
  std::string failure(const std::string& path) {
    try {
      readXlsx(path);
    } catch (const Error& e) {
      return e.what();
    }
    return "(read without error)";
  }

  fs::path dir_;
};

// Returns "(no text)" for a missing cell or one of another type, which keeps these apart from a
// cell that holds an empty text. The cell stores only a reference into the workbook's strings, so
// wb must be the workbook that owns the sheet.
std::string text(const Workbook& wb, const Sheet& s, uint32_t row, uint32_t col) {
  auto c = s.find(row, col);
  if (!c || c->type != CellType::String) return "(no text)";
  return std::string(wb.strings.get(c->text));
}

// Booleans, errors and formulas without a result all give -999999, a number no test here expects.
double number(const Sheet& s, uint32_t row, uint32_t col) {
  auto c = s.find(row, col);
  return c && c->type == CellType::Number ? c->number : -999999;
}

// Gives "(none)" both for a missing cell and for one without a formula; a test that cares about
// the difference must call find itself.
std::string formula(const Sheet& s, uint32_t row, uint32_t col) {
  auto c = s.find(row, col);
  return c && c->formula ? *s.formulaOf(*c) : "(none)";
}

}  // namespace

TEST_F(XlsxReaderTest, ReadsEveryKindOfCellValue) {
  // Shared strings: plain, with runs, with a phonetic guide that is not part of the text, escapes.
  std::string sst =
      "<si><t>plain</t></si>"
      "<si><r><rPr><b/></rPr><t>bold</t></r><r><t xml:space=\"preserve\"> and plain </t></r></si>"
      "<si><t>\xE6\xBC\xA2</t><rPh sb=\"0\" eb=\"1\"><t>KAN</t></rPh></si>"
      "<si><t>line_x000D_\nend _x005F_x000D_ \xF0\x9F\x8D\xA3</t></si>";
  // One cell for each type attribute, then a row with no addresses at all: it follows row 2, so
  // its two values must land in A3 and B3.
  std::string sheet =
      "<sheetData><row r=\"1\">"
      "<c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\"><v>1</v></c><c r=\"C1\" t=\"s\"><v>2</v></c>"
      "<c r=\"D1\" t=\"s\"><v>3</v></c></row>"
      "<row r=\"2\"><c r=\"A2\"><v>-1.5E-3</v></c><c r=\"B2\" t=\"b\"><v>1</v></c><c r=\"C2\" "
      "t=\"e\"><v>#N/A</v></c>"
      "<c r=\"D2\" t=\"inlineStr\"><is><r><t>in</t></r><r><t>line</t></r></is></c>"
      "<c r=\"E2\" t=\"str\"><f>\"\"</f><v></v></c><c r=\"F2\" t=\"d\"><v>2014-10-11T12:00:00</v></c>"
      "<c r=\"G2\" t=\"e\"><v>#SPILL!</v></c></row>"
      // Cells without addresses follow the previous one; rows without numbers follow theirs.
      "<row><c><v>7</v></c><c><v>8</v></c></row>"
      "</sheetData>";
  auto wb = read(package({{"S", sheet}}, sst));
  ASSERT_EQ(wb->sheets.size(), 1u);
  const Sheet& s = *wb->sheets[0];
  EXPECT_EQ(text(*wb, s, 0, 0), "plain");
  // The runs are joined without their formatting, and the last blank survives because of
  // xml:space.
  EXPECT_EQ(text(*wb, s, 0, 1), "bold and plain ");
  EXPECT_EQ(text(*wb, s, 0, 2), "\xE6\xBC\xA2");
  // _x000D_ stands for a carriage return, and _x005F_ for an underscore that begins no escape. The
  // second sequence must therefore come out as the literal text _x000D_; decoding twice would turn
  // it into another carriage return.
  EXPECT_EQ(text(*wb, s, 0, 3), "line\r\nend _x000D_ \xF0\x9F\x8D\xA3");
  EXPECT_DOUBLE_EQ(number(s, 1, 0), -0.0015);
  // Asserted and not just expected, since the lines below dereference the cell.
  ASSERT_TRUE(s.find(1, 1));
  EXPECT_EQ(s.find(1, 1)->type, CellType::Boolean);
  EXPECT_TRUE(s.find(1, 1)->boolean);
  EXPECT_EQ(s.find(1, 2)->type, CellType::Error);
  EXPECT_EQ(s.find(1, 2)->error, ErrorCode::NA);
  EXPECT_EQ(text(*wb, s, 1, 3), "inline");
  EXPECT_EQ(text(*wb, s, 1, 4), "");  // a formula giving an empty text still holds a value
  EXPECT_EQ(formula(s, 1, 4), "\"\"");
  // Noon adds half a day to the serial of 2014-10-11, which is 41923.
  EXPECT_DOUBLE_EQ(number(s, 1, 5), 41923.5);
  EXPECT_EQ(wb->styles[s.find(1, 5)->style].numberFormat, "yyyy-mm-dd hh:mm:ss");  // still shows a date
  EXPECT_EQ(s.find(1, 6)->type, CellType::Error);
  EXPECT_DOUBLE_EQ(number(s, 2, 0), 7);
  EXPECT_DOUBLE_EQ(number(s, 2, 1), 8);
}

// The 1900 system counts a 29 February 1900 that never was as 60, so 28 February is 59 and 1 March
// is 61. The 1904 system starts at 0 on 1 January 1904 and lies 1462 days behind: 41923 - 1462 =
// 40461. A time alone is a fraction of a day, 12:30 being 12.5 / 24.
TEST_F(XlsxReaderTest, IsoDatesCountFromTheWorkbooksEpoch) {
  struct Case {
    const char* iso;
    bool date1904;
    double serial;
  } cases[] = {
      {"1900-01-01", false, 1},
      {"1900-02-28", false, 59},
      {"1900-03-01", false, 61},
      {"2014-10-11T06:00:00", false, 41923.25},
      {"1904-01-02", true, 1},
      {"2014-10-11", true, 40461},
      {"12:30:00", false, 0.5208333333333334},
      {"2014-10-11T00:00:00.5Z", false, 41923 + 0.5 / 86400},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.iso);
    auto got = isoDateToSerial(c.iso, c.date1904);
    ASSERT_TRUE(got.has_value());
    // A billionth of a day is less than a tenth of a millisecond, far finer than the half second
    // in the last case.
    EXPECT_NEAR(*got, c.serial, 1e-9);
  }
  // A month that does not exist, plain words, a trailing character and a date before the epoch:
  // each must give no value, not a clamped or partly read one.
  for (const char* bad : {"2014-13-01", "yesterday", "2014-10-11X", "1899-01-01"}) {
    EXPECT_FALSE(isoDateToSerial(bad, false).has_value()) << bad;
  }
}

TEST_F(XlsxReaderTest, SharedFormulasShiftToEachCellAndArrayFormulasKeepTheirRange) {
  // B1 holds the text of the shared formula and its range; C1, B2 and C2 only repeat the index si
  // and take their text from B1.
  std::string sheet =
      "<sheetData>"
      "<row r=\"1\"><c r=\"A1\"><v>1</v></c><c r=\"B1\"><f t=\"shared\" ref=\"B1:C2\" "
      "si=\"0\">A1*$A$1+Other!A1</f>"
      "<v>2</v></c><c r=\"C1\"><f t=\"shared\" si=\"0\"/><v>4</v></c></row>"
      "<row r=\"2\"><c r=\"B2\"><f t=\"shared\" si=\"0\"/><v>3</v></c><c r=\"C2\"><f t=\"shared\" "
      "si=\"0\"/></c>"
      "<c r=\"D2\"><f t=\"array\" ref=\"D2:D4\">A1:A3*2</f><v>2</v></c></row>"
      "<row r=\"3\"><c r=\"D3\"><v>0</v></c><c r=\"E3\"><f t=\"dataTable\" ref=\"E3:E4\" dt2D=\"0\" "
      "dtr=\"0\" "
      "r1=\"A1\"/><v>9</v></c></row>"
      "</sheetData>";
  auto wb = read(package({{"S", sheet}}));
  const Sheet& s = *wb->sheets[0];
  EXPECT_EQ(formula(s, 0, 1), "A1*$A$1+Other!A1");
  // C1 lies one column to the right of B1, so A1 becomes B1, also behind a sheet name, while $A$1
  // stays fixed. C2 below moves by one row and one column.
  EXPECT_EQ(formula(s, 0, 2), "B1*$A$1+Other!B1");
  EXPECT_EQ(formula(s, 1, 1), "A2*$A$1+Other!A2");
  // No cached value: kept as a formula all the same.
  ASSERT_TRUE(s.find(1, 2));
  EXPECT_EQ(s.find(1, 2)->type, CellType::Empty);
  EXPECT_EQ(formula(s, 1, 2), "B2*$A$1+Other!B2");
  auto anchor = s.find(1, 3);
  ASSERT_TRUE(anchor);
  EXPECT_TRUE(anchor->flags & kCellArrayFormula);
  // Array ranges are kept under one number, the row shifted left by 16 bits with the column in the
  // low bits. D2 is row 1, column 3, and its range D2:D4 covers rows 1 to 3 of column 3.
  EXPECT_EQ(s.arrayRanges.at(uint64_t(1) << 16 | 3), (Range{1, 3, 3, 3}));
  // D3 lies within the array's range, but the formula belongs to the anchor D2 alone.
  EXPECT_EQ(formula(s, 2, 3), "(none)");
  // A data table's cells are plain values.
  EXPECT_EQ(formula(s, 2, 4), "(none)");
  EXPECT_DOUBLE_EQ(number(s, 2, 4), 9);
}

TEST_F(XlsxReaderTest, StylesBecomeModelStyles) {
  // A cell's s attribute picks an entry of cellXfs, and that entry picks font, fill and border by
  // their position in these lists, so changing the order of an entry changes which style the cells
  // get.
  std::string styles =
      "<numFmts count=\"1\"><numFmt numFmtId=\"164\" formatCode=\"0.000&quot;kg&quot;\"/></numFmts>"
      "<fonts><font><sz val=\"11\"/><name val=\"Calibri\"/></font>"
      "<font><b/><i val=\"0\"/><u/><sz val=\"14\"/><color rgb=\"FFFF0000\"/><name "
      "val=\"Arial\"/></font></fonts>"
      "<fills><fill><patternFill patternType=\"none\"/></fill><fill><patternFill "
      "patternType=\"gray125\"/></fill>"
      "<fill><patternFill patternType=\"solid\"><fgColor indexed=\"13\"/><bgColor "
      "indexed=\"64\"/></patternFill>"
      "</fill><fill><patternFill patternType=\"solid\"><fgColor theme=\"4\" "
      "tint=\"0.5\"/></patternFill></fill>"
      "</fills>"
      "<borders><border/><border><left style=\"thin\"><color rgb=\"FF0000FF\"/></left><bottom "
      "style=\"double\"/>"
      "</border></borders>"
      "<cellXfs><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/>"
      "<xf numFmtId=\"14\" fontId=\"1\" fillId=\"2\" borderId=\"1\"><alignment horizontal=\"center\" "
      "vertical=\"top\" wrapText=\"1\" textRotation=\"90\" indent=\"2\"/><protection locked=\"0\"/></xf>"
      "<xf numFmtId=\"164\" fontId=\"0\" fillId=\"3\" borderId=\"0\"/></cellXfs>";
  // Besides styled cells, the sheet holds a style index that does not exist (99) and row heights
  // far out of range in both directions.
  std::string sheet =
      "<sheetFormatPr defaultRowHeight=\"15\"/><cols><col min=\"2\" max=\"3\" width=\"20.5\" "
      "customWidth=\"1\"/>"
      "<col min=\"5\" max=\"5\" width=\"9\" hidden=\"1\"/></cols>"
      "<sheetData><row r=\"1\" ht=\"30\" customHeight=\"1\"><c r=\"A1\" s=\"1\"><v>41923</v></c>"
      "<c r=\"B1\" s=\"2\"><v>2.5</v></c><c r=\"C1\" s=\"1\"/><c r=\"D1\" s=\"0\"/></row>"
      "<row r=\"3\" hidden=\"1\"><c r=\"A3\" s=\"99\"><v>1</v></c></row>"
      "<row r=\"7\" ht=\"1e300\"/><row r=\"8\" ht=\"-1e300\"/><row r=\"9\" ht=\"14.4\"/></sheetData>"
      "<mergeCells count=\"1\"><mergeCell ref=\"B4:C6\"/></mergeCells>";
  auto wb = read(package({{"S", sheet}}, "", styles));
  const Sheet& s = *wb->sheets[0];
  const Style& date = wb->styles[s.find(0, 0)->style];
  // Format 14 is built in and has no entry in numFmts; its code comes from the reader. Format 164
  // is defined by the file.
  EXPECT_EQ(date.numberFormat, "mm-dd-yy");
  EXPECT_TRUE(date.font.bold);
  // The element is present but carries val="0", so its mere presence must not switch italics on.
  EXPECT_FALSE(date.font.italic);
  EXPECT_EQ(date.font.underline, 1);
  EXPECT_EQ(date.font.name, "Arial");
  EXPECT_EQ(date.font.size, 14);
  EXPECT_EQ(date.font.color, 0xFFFF0000u);
  // The model keeps patterns, line styles and alignments as numbers: here solid is 1, thin 1,
  // double 6, centred 2 and top 0.
  EXPECT_EQ(date.fill.pattern, 1);
  EXPECT_EQ(date.fill.fgColor, 0xFFFFFF00u);  // indexed 13: yellow
  EXPECT_EQ(date.border.left.style, 1);
  EXPECT_EQ(date.border.left.color, 0xFF0000FFu);
  EXPECT_EQ(date.border.bottom.style, 6);
  EXPECT_EQ(date.alignment.horizontal, 2);
  EXPECT_EQ(date.alignment.vertical, 0);
  EXPECT_TRUE(date.alignment.wrap);
  EXPECT_EQ(date.alignment.rotation, 90);
  EXPECT_EQ(date.alignment.indent, 2);
  EXPECT_FALSE(date.locked);
  const Style& kg = wb->styles[s.find(0, 1)->style];
  EXPECT_EQ(kg.numberFormat, "0.000\"kg\"");
  // The tint raises the lightness halfway to white and keeps hue and saturation. The largest and
  // smallest channels, BD (189) and 4F (79), give a lightness of 134/255, which becomes 194.5/255;
  // the two channels then come out as DE (222) and A7 (167).
  EXPECT_EQ(kg.fill.fgColor, 0xFFA7C0DEu);  // accent1 4F81BD lightened by half
  // A styled blank cell keeps its style; a blank with the default style is not stored.
  ASSERT_TRUE(s.find(0, 2));
  EXPECT_EQ(s.find(0, 2)->type, CellType::Empty);
  EXPECT_EQ(s.find(0, 2)->style, s.find(0, 0)->style);
  EXPECT_FALSE(s.find(0, 3));
  // An unknown style index falls back on the default instead of failing.
  EXPECT_EQ(s.find(2, 0)->style, 0u);
  EXPECT_EQ(s.rows[0].height, 30);
  EXPECT_TRUE(s.rows[2].hidden);
  // The two absurd heights are brought to the limits 409.5 and 0 instead of failing the sheet.
  EXPECT_EQ(s.rows[6].height, 409.5);  // heights beyond what a row can have
  EXPECT_EQ(s.rows[7].height, 0);
  // Compared with a float literal because 14.4 has no exact binary form and would differ as a
  // double; 30 and 409.5 are exact in both.
  EXPECT_EQ(s.rows[8].height, 14.4f);
  // One col element covers the columns 2 to 3, counted from one, and becomes two entries, 1 and 2.
  EXPECT_EQ(s.columns.at(1).width, 20.5);
  EXPECT_EQ(s.columns.at(2).width, 20.5);
  EXPECT_TRUE(s.columns.at(4).hidden);
  EXPECT_EQ(s.defaultRowHeight, 15);
  ASSERT_EQ(s.merges.size(), 1u);
  // B4:C6 as first row, first column, last row, last column.
  EXPECT_EQ(s.merges[0], (Range{3, 1, 5, 2}));
}

TEST_F(XlsxReaderTest, FollowsTheWorkbookNotThePartNames) {
  // Sheet order and part names come from the workbook and its relationships (absolute and relative
  // targets, odd folders, names in another case or with backslashes); a chart sheet is skipped with a
  // warning; strict namespaces read alike.
  const std::string strictMain = "http://purl.oclc.org/ooxml/spreadsheetml/main";
  const std::string strictRel = "http://purl.oclc.org/ooxml/officeDocument/relationships";
  std::map<std::string, std::string> p;
  p["[Content_Types].xml"] =
      "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"/>";
  p["_rels/.rels"] =
      "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
      "<Relationship Id=\"a\" Type=\"" +
      strictRel +
      "/officeDocument\" Target=\"/book/main.xml\"/>"
      "</Relationships>";
  // The date system is given as the word "true". The second workbookPr belongs to another
  // namespace and says 0; a reader that goes by local names alone would let it undo the first.
  p["book/main.xml"] =
      "<x:workbook xmlns:x=\"" + strictMain + "\" xmlns:r=\"" + strictRel +
      "\"><x:workbookPr date1904=\"true\"/>"
      "<x:sheets><x:sheet name=\"Zeta\" sheetId=\"1\" r:id=\"r2\"/><x:sheet name=\"Chart\" sheetId=\"3\" "
      "r:id=\"r3\"/>"
      "<x:sheet name=\"Alpha\" sheetId=\"2\" r:id=\"r1\" state=\"veryHidden\"/></x:sheets>"
      "<x:extLst><x:ext><y:workbookPr xmlns:y=\"urn:other\" date1904=\"0\"/></x:ext></x:extLst></x:workbook>";
  // From the folder book, "../data/sub/./two.xml" leads to data/sub/two.xml, which is stored in
  // capitals, and "/data/one.xml" starts at the package root and is stored with a backslash.
  p["book/_rels/main.xml.rels"] =
      "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
      "<Relationship Id=\"r1\" Type=\"" +
      strictRel +
      "/worksheet\" Target=\"/data/one.xml\"/>"
      "<Relationship Id=\"r2\" Type=\"" +
      strictRel +
      "/worksheet\" Target=\"../data/sub/./two.xml\"/>"
      "<Relationship Id=\"r3\" Type=\"" +
      strictRel +
      "/chartsheet\" Target=\"charts/c1.xml\"/>"
      "</Relationships>";
  p["data\\one.xml"] = "<x:worksheet xmlns:x=\"" + strictMain +
                       "\"><x:sheetData><x:row r=\"1\"><x:c r=\"A1\"><x:v>1</x:v></x:c></x:row></x:sheetData>"
                       "</x:worksheet>";
  p["DATA/SUB/TWO.XML"] = "<worksheet xmlns=\"" + strictMain +
                          "\"><sheetData><row r=\"2\"><c r=\"B2\"><v>2</v></c></row></sheetData></worksheet>";
  auto wb = read(p);
  // The chart sheet gives no model sheet, and the rest follow the order of the workbook, Zeta
  // before Alpha, not that of the relationships.
  ASSERT_EQ(wb->sheets.size(), 2u);
  EXPECT_EQ(wb->sheets[0]->name, "Zeta");
  EXPECT_DOUBLE_EQ(number(*wb->sheets[0], 1, 1), 2);
  EXPECT_EQ(wb->sheets[1]->name, "Alpha");
  EXPECT_EQ(wb->sheets[1]->state, SheetState::VeryHidden);
  EXPECT_DOUBLE_EQ(number(*wb->sheets[1], 0, 0), 1);
  EXPECT_TRUE(wb->date1904);
  EXPECT_EQ(wb->format, FileFormat::Xlsx);
  ASSERT_EQ(wb->warnings.size(), 1u);
  EXPECT_THAT(wb->warnings[0], HasSubstr("\"Chart\" is a chart sheet"));
}

// A stray byte before a part's root element is passed over with a warning; an Excel 4 macro sheet
// and a dialog sheet are sheets of the workbook, read with their cells.
TEST_F(XlsxReaderTest, PassesOverStrayBytesAndReadsMacroAndDialogSheets) {
  auto p = package({{"Data", "<sheetData><row r=\"1\"><c r=\"A1\"><v>1</v></c></row></sheetData>"}});
  // The byte goes in front of everything, even an XML declaration if the part has one.
  p["xl/worksheets/sheet1.xml"] = "x" + p["xl/worksheets/sheet1.xml"];
  const std::string ms = "http://schemas.microsoft.com/office/2006/relationships";
  auto& book = p["xl/workbook.xml"];
  // Inserting before the closing tag puts the two sheets after "Data"; should the tag not be
  // found, insert throws and the test fails at once.
  book.insert(book.find("</sheets>"), "<sheet name=\"Macro1\" sheetId=\"8\" r:id=\"rM\"/>"
                                      "<sheet name=\"Dialog1\" sheetId=\"9\" r:id=\"rD\" state=\"hidden\"/>");
  auto& rels = p["xl/_rels/workbook.xml.rels"];
  rels.insert(rels.find("</Relationships>"),
              "<Relationship Id=\"rM\" Type=\"" + ms + "/xlMacrosheet\" Target=\"macrosheets/sheet1.xml\"/>"
              "<Relationship Id=\"rD\" Type=\"" + std::string(tw::test::kRelNs) +
                  "/dialogsheet\" Target=\"dialogsheets/sheet1.xml\"/>");
  // Only the root is in the macro namespace. Its children use the ordinary one, so the reader has
  // to accept this root and then read the cells as in any other sheet.
  p["xl/macrosheets/sheet1.xml"] =
      "<xm:macrosheet xmlns=\"" + std::string(tw::test::kMainNs) +
      "\" xmlns:xm=\"http://schemas.microsoft.com/office/excel/2006/main\"><sheetData><row r=\"2\">"
      "<c r=\"A2\" t=\"str\"><f>HALT()</f><v>TRUE</v></c></row></sheetData></xm:macrosheet>";
  // A root without sheetData still has to give a sheet, one without cells.
  p["xl/dialogsheets/sheet1.xml"] = "<dialogsheet xmlns=\"" + std::string(tw::test::kMainNs) + "\"/>";
  auto wb = read(p);
  ASSERT_EQ(wb->sheets.size(), 3u);
  EXPECT_DOUBLE_EQ(number(*wb->sheets[0], 0, 0), 1);
  EXPECT_EQ(wb->sheets[1]->name, "Macro1");
  EXPECT_EQ(formula(*wb->sheets[1], 1, 0), "HALT()");
  EXPECT_EQ(wb->sheets[2]->name, "Dialog1");
  EXPECT_EQ(wb->sheets[2]->state, SheetState::Hidden);
  // One warning in all: neither the macro sheet nor the dialog sheet may add another.
  ASSERT_EQ(wb->warnings.size(), 1u);
  EXPECT_THAT(wb->warnings[0], HasSubstr("\"xl/worksheets/sheet1.xml\" has 1 stray byte(s)"));
}

// Blank cells listed in the default format down to the grid's last row (as Gnumeric writes them)
// count for nothing: the used range is that of the real cells. A blank in another format counts.
TEST_F(XlsxReaderTest, BlanksOfTheDefaultFormatCountForNothing) {
  std::string rows = "<row r=\"1\"><c r=\"A1\"><v>1</v></c><c r=\"B1\" s=\"0\"/></row>"
                     "<row r=\"2\"><c r=\"A2\"><v>2</v></c><c r=\"C2\" s=\"2\"/></row>";
  // Three rows are enough to reach far down: 3, 349528 and 699053. The next step passes the end of
  // the grid, whose last row is added separately.
  for (uint32_t r = 3; r <= kMaxRows; r += 349525) rows += "<row r=\"" + std::to_string(r) + "\"><c r=\"A" + std::to_string(r) + "\" s=\"1\"/></row>";
  rows += "<row r=\"1048576\"><c r=\"A1048576\" s=\"0\"/><c r=\"B1048576\" s=\"1\"/></row>";
  // Formats 0 and 1 are alike (a font that is not the model's default); format 2 is bold.
  const std::string styles =
      "<fonts><font><name val=\"Sans\"/><sz val=\"10\"/></font><font><b/><name val=\"Sans\"/><sz val=\"10\"/></font>"
      "</fonts><fills><fill/></fills><borders><border/></borders>"
      "<cellXfs><xf fontId=\"0\"/><xf fontId=\"0\"/><xf fontId=\"1\"/></cellXfs>";
  auto wb = read(package({{"Gnumeric", "<sheetData>" + rows + "</sheetData>"}}, "", styles));
  const Sheet& s = *wb->sheets[0];
  // A1, A2 and the bold blank C2. Style 1 has another index than style 0 but the same content, so
  // blanks must be judged by what their style says and not by its number.
  EXPECT_EQ(s.cellCount(), 3u);
  EXPECT_EQ(usedRange(s), (Range{0, 0, 1, 2}));
}

// A part whose data inflates whole but does not match its checksum is read as it stands, with a
// warning naming it.
TEST_F(XlsxReaderTest, APartThatFailsItsChecksumIsReadWithAWarning) {
  const std::string path = write(package({{"S", "<sheetData><row r=\"1\"><c r=\"A1\"><v>7</v></c></row></sheetData>"}}));
  std::string bytes;
  {
    // The block closes the file before it is opened again for writing.
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  const std::string name = "xl/worksheets/sheet1.xml";
  // A zip holds a part's name twice, after the 30 fixed bytes of its local header and after the 46
  // of its central directory entry. The signature in front tells which one was found. The checksum
  // lies at offset 14 in the first and 16 in the second, and both are changed so that they still
  // agree with each other.
  for (size_t at = bytes.find(name); at != std::string::npos; at = bytes.find(name, at + 1)) {
    if (bytes.compare(at - 30, 4, "PK\3\4") == 0) bytes[at - 30 + 14] ^= 0x5A;  // local header
    if (at >= 46 && bytes.compare(at - 46, 4, "PK\1\2") == 0) bytes[at - 46 + 16] ^= 0x5A;  // central directory
  }
  // The temporary stream is destroyed at the end of the statement, so the bytes are on disk before
  // readXlsx opens the file.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  auto wb = readXlsx(path);
  EXPECT_DOUBLE_EQ(number(*wb->sheets[0], 0, 0), 7);
  ASSERT_EQ(wb->warnings.size(), 1u);
  EXPECT_THAT(wb->warnings[0], HasSubstr("\"" + name + "\" does not match its checksum"));
}

TEST_F(XlsxReaderTest, ReadsWhatAnotherWriterWrote) {
  fs::path path = dir_ / "written.xlsx";
  lxw_workbook* book = workbook_new(path.c_str());
  lxw_worksheet* one = workbook_add_worksheet(book, "Data");
  lxw_worksheet* two = workbook_add_worksheet(book, "Hidden one");
  lxw_format* money = workbook_add_format(book);
  format_set_num_format(money, "#,##0.00 \"EUR\"");
  format_set_bold(money);
  // Five hundred rows with a number and a text each make 1000 cells; the texts repeat after seven
  // rows, so row 13 holds "text 6".
  for (int r = 0; r < 500; ++r) {
    worksheet_write_number(one, lxw_row_t(r), 0, r * 1.25, money);
    worksheet_write_string(one, lxw_row_t(r), 1, ("text " + std::to_string(r % 7)).c_str(), nullptr);
  }
  // The result is stored by hand since libxlsxwriter computes nothing: 1.25 times the sum of 0 to
  // 499, 1.25 * 124750 = 155937.5. The leading equals sign must not be part of the formula read
  // back.
  worksheet_write_formula_num(one, 0, 2, "=SUM(A1:A500)", nullptr, 155937.5);
  worksheet_write_boolean(one, 1, 2, 1, nullptr);
  worksheet_merge_range(one, 3, 3, 4, 5, "merged", nullptr);
  worksheet_set_column(one, 1, 1, 30, nullptr);
  worksheet_hide(two);
  // Closing writes the file and frees the workbook with its sheets and formats, so none of these
  // pointers may be used afterwards.
  ASSERT_EQ(workbook_close(book), LXW_NO_ERROR);

  auto wb = readXlsx(path.string());
  ASSERT_EQ(wb->sheets.size(), 2u);
  const Sheet& s = *wb->sheets[0];
  // The three beyond the 1000 are the formula in C1, the boolean in C2 and the merged text in D4;
  // the other cells of the merge are blank and not stored.
  EXPECT_EQ(s.cellCount(), 1000u + 3);
  EXPECT_DOUBLE_EQ(number(s, 499, 0), 499 * 1.25);
  EXPECT_EQ(text(*wb, s, 13, 1), "text 6");
  EXPECT_EQ(wb->styles[s.find(7, 0)->style].numberFormat, "#,##0.00 \"EUR\"");
  EXPECT_TRUE(wb->styles[s.find(7, 0)->style].font.bold);
  EXPECT_EQ(formula(s, 0, 2), "SUM(A1:A500)");
  EXPECT_DOUBLE_EQ(number(s, 0, 2), 155937.5);
  EXPECT_EQ(s.find(1, 2)->type, CellType::Boolean);
  EXPECT_EQ(text(*wb, s, 3, 3), "merged");
  ASSERT_EQ(s.merges.size(), 1u);
  EXPECT_EQ(rangeToA1(s.merges[0]), "D4:F5");
  // A width of 30 characters, each 7 pixels wide, plus 5 pixels of padding gives (30 * 7 + 5) / 7
  // = 30.71.
  EXPECT_NEAR(s.columns.at(1).width, 30.71, 0.01);  // as the file stores it, padding included
  EXPECT_EQ(wb->sheets[1]->state, SheetState::Hidden);
}

TEST_F(XlsxReaderTest, RefusesWhatItCannotReadNamingTheFileAndTheReason) {
  struct Case {
    const char* what;
    std::string path;
    const char* message;
  };
  // Writes the bytes as they are, for input that is no zip; packages go through the fixture's
  // write.
  auto file = [&](const std::string& name, const std::string& bytes) {
    fs::path p = dir_ / name;
    std::ofstream(p, std::ios::binary) << bytes;
    return p.string();
  };
  // The signature of a compound file followed by zeros. It serves twice: as it stands, and with
  // the name of an encrypted package put in below.
  std::string compound = std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(1000, '\0');
  std::string encrypted = compound;
  const char name[] = "EncryptedPackage";
  // Compound files store names in UTF-16, little end first. Writing every second byte is enough,
  // because the zeros between them are already there; the terminator is not copied.
  for (size_t i = 0; i < sizeof name - 1; ++i) encrypted[600 + 2 * i] = name[i];

  auto sheet = [](const std::string& data) {
    return package({{"S", "<sheetData>" + data + "</sheetData>"}});
  };
  // The entity would grow to just 70 characters, so a limit on size would let it pass: the refusal
  // has to come from the declaration itself.
  auto laughs = sheet("");
  laughs["xl/worksheets/sheet1.xml"] =
      "<?xml version=\"1.0\"?><!DOCTYPE w [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;\">]>"
      "<worksheet><sheetData><row><c t=\"inlineStr\"><is><t>&b;</t></is></c></row></sheetData></worksheet>";
  auto external = sheet("");
  external["xl/worksheets/sheet1.xml"] =
      "<?xml version=\"1.0\"?><!DOCTYPE w SYSTEM \"file:///etc/passwd\"><worksheet/>";
  auto missingPart = package({{"S", ""}});
  // The workbook still lists the sheet and its relationship; only the part they lead to is gone.
  missingPart.erase("xl/worksheets/sheet1.xml");

  // All files are written while this array is built and read only in the loop below, so each needs
  // a name of its own. XFE1 is the first address beyond the last column, XFD.
  Case cases[] = {
      {"not a zip", file("text.xlsx", "just some text, no package"), "not a zip package"},
      {"empty file", file("empty.xlsx", ""), "not a zip package"},
      {"encrypted", file("secret.xlsx", encrypted), "password-protected"},
      {"compound without package", file("old.xlsx", compound), "compound file"},
      {"zip without workbook", write({{"readme.txt", "hello"}}, "other.xlsx"), "not an XLSX package"},
      {"bad xml", write(sheet("<row><c><v>1</c></row>"), "badxml.xlsx"),
       "part \"xl/worksheets/sheet1.xml\" is damaged"},
      {"entity expansion", write(laughs, "laughs.xlsx"), "document type declaration"},
      {"external entity", write(external, "external.xlsx"), "document type declaration"},
      {"missing string", write(sheet("<row><c r=\"A1\" t=\"s\"><v>5</v></c></row>"), "sst.xlsx"),
       "shared string \"5\", which does not exist"},
      {"address off the grid", write(sheet("<row><c r=\"XFE1\"><v>1</v></c></row>"), "grid.xlsx"),
       "cell address"},
      {"missing sheet part", write(missingPart, "nopart.xlsx"), "is missing"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string msg = failure(c.path);
    // Each refusal must name the path as well as the reason, since the message may be all a user
    // gets to see.
    EXPECT_THAT(msg, HasSubstr("Cannot open \"" + c.path + "\""));
    EXPECT_THAT(msg, HasSubstr(c.message));
  }
}

TEST_F(XlsxReaderTest, ZipBombFailsQuicklyWhileARealLargeSheetPasses) {
  // 1 GB of blanks packs into about 1 MB: deflate's best ratio, which no real sheet reaches.
  // One megabyte packed with a full flush is a self-contained run of blocks: repeated, it makes the
  // stream of a gigabyte without spending seconds on deflating it.
  std::string packed;
  {
    z_stream zs{};
    // Negative window bits ask for a raw deflate stream without zlib's header and trailer, the
    // form in which a zip stores its data.
    ASSERT_EQ(deflateInit2(&zs, 9, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY), Z_OK);
    std::string blanks(1 << 20, ' '), out(1 << 16, '\0'), block;
    zs.next_in = reinterpret_cast<Bytef*>(blanks.data());
    zs.avail_in = uInt(blanks.size());
    // An output buffer that came back full may mean that more is waiting, so the loop goes on
    // until some room is left over.
    do {
      zs.next_out = reinterpret_cast<Bytef*>(out.data());
      zs.avail_out = uInt(out.size());
      deflate(&zs, Z_FULL_FLUSH);
      block.append(out.data(), out.size() - zs.avail_out);
    } while (zs.avail_out == 0);
    deflateEnd(&zs);
    // The full flush ends on a byte boundary and forgets earlier data, so no copy refers back to
    // the one before it: 1024 copies inflate to 1024 MB of blanks.
    for (int i = 0; i < 1024; ++i) packed += block;
    packed += std::string("\x03\x00", 2);  // an empty final block
  }
  fs::path bomb = dir_ / "bomb.xlsx";
  // The size passed, 1024u << 20 or 1,073,741,824 bytes, is exactly what the stream inflates to,
  // so a wrong length cannot be the reason for the refusal.
  tw::test::writeRawZip(bomb, "xl/workbook.xml", packed, 1024u << 20);
  // How quickly it stops is a matter for the benchmark; here it must stop, and say why.
  std::string msg = failure(bomb.string());
  EXPECT_THAT(msg, HasSubstr("zip bomb"));
  EXPECT_THAT(msg, HasSubstr("xl/workbook.xml"));

  // A sheet of 40 MB that repeats itself as much as real data can still reads.
  std::string rows;
  // Room beyond the 40 MB at which the loop stops, so the text is not copied over and over as it
  // grows.
  rows.reserve(45 << 20);
  // A row with a six-digit number takes 121 bytes, so 40 MB hold about 350 thousand rows of three
  // cells, just enough for the million checked below.
  for (int r = 1; rows.size() < (40u << 20); ++r) {
    std::string n = std::to_string(r);
    rows += "<row r=\"" + n + "\"><c r=\"A" + n + "\" s=\"0\"><v>0</v></c><c r=\"B" + n +
            "\" s=\"0\"><v>0</v></c><c r=\"C" + n + "\" s=\"0\"><v>0</v></c></row>";
  }
  auto wb = read(package({{"Big", "<sheetData>" + rows + "</sheetData>"}}));
  EXPECT_GT(wb->sheets[0]->cellCount(), 1000000u);
}

// A sheet large enough to be inflated beside its parsing reads every cell, and damage in the middle of
// its packed data fails with the file's name, however far parsing got.
TEST_F(XlsxReaderTest, LargeSheetsReadWholeAndFailWhereDamaged) {
  std::string rows;
  const int kRows = 60000;
  for (int r = 1; r <= kRows; ++r) {
    const std::string n = std::to_string(r);
    // Each row gets a different number, since 1000003 is prime and far above the row count; a row
    // that is lost or moved therefore shows. The product stays below 476 million and fits an int.
    // Varied values also keep the packed sheet from shrinking too far.
    rows += "<row r=\"" + n + "\"><c r=\"A" + n + "\"><v>" + std::to_string(r * 7919 % 1000003) +
            "</v></c><c r=\"B" + n + "\" t=\"inlineStr\"><is><t>row " + n + "</t></is></c></row>";
  }
  const std::string path = write(package({{"Big", "<sheetData>" + rows + "</sheetData>"}}));
  // Guards the test itself: with a smaller file the checks below could pass without the path they
  // are meant for.
  ASSERT_GT(fs::file_size(path), 256u << 10);  // packed large enough for the second thread
  auto wb = readXlsx(path);
  const Sheet& s = *wb->sheets[0];
  ASSERT_EQ(s.cellCount(), size_t(2 * kRows));
  // Looks at every 997th row, a sample across the whole sheet; the cell count above covers the
  // rest.
  for (int r = 1; r <= kRows; r += 997) {
    EXPECT_EQ(number(s, uint32_t(r - 1), 0), double(r * 7919 % 1000003));
    EXPECT_EQ(text(*wb, s, uint32_t(r - 1), 1), "row " + std::to_string(r));
  }

  std::string bytes;
  {
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  // The sheet makes up nearly all of the file, so its middle lies in the sheet's packed data,
  // clear of the zip headers at either end. Inverting 64 bytes changes every one of them.
  for (size_t i = bytes.size() / 2; i < bytes.size() / 2 + 64; ++i) bytes[i] = char(~bytes[i]);
  const std::string damaged = (dir_ / "damaged.xlsx").string();
  std::ofstream(damaged, std::ios::binary) << bytes;
  const std::string msg = failure(damaged);
  EXPECT_THAT(msg, HasSubstr("damaged.xlsx"));
  EXPECT_THAT(msg, HasSubstr("sheet1.xml\" is damaged"));
}

// What the independent reading says of a file decides what we must do with it: an encrypted package
// fails as password-protected; where the first independent reader refused the file (and only
// LibreOffice read it), a clean refusal is as defensible as a reading.
TEST_F(XlsxReaderTest, CorpusFilesReadOrFailForTheirReason) {
  // Without the corpus the test skips itself, so a machine that lacks it does not report a
  // failure.
  const char* shared = std::getenv("TW_SHARED_DIR");
  if (!shared || !fs::exists(fs::path(shared) / "corpus" / "files")) {
    GTEST_SKIP() << "TW_SHARED_DIR does not lead to the corpus; corpus files not checked";
  }
  const fs::path expected = fs::path(shared) / "corpus" / "expected";
  int read = 0;
  for (const auto& entry : fs::directory_iterator(fs::path(shared) / "corpus" / "files")) {
    std::string name = entry.path().filename().string();
    std::string ext = entry.path().extension().string();
    // Everything else in the folder is passed over without being counted.
    if (ext != ".xlsx" && ext != ".xlsm" && ext != ".xltx" && ext != ".xlsb") continue;
    SCOPED_TRACE(name);
    std::string reading;
    {
      std::ifstream in(expected / (name + ".json"), std::ios::binary);
      // Without a matching JSON file the text stays empty. The file is then judged by its name
      // alone, and if that says nothing it has to read.
      reading.assign(std::istreambuf_iterator<char>(in), {});
    }
    // Tested first, because an encrypted file must be refused for exactly this reason even if its
    // reading also records an error.
    if (reading.find("\"format\": \"encrypted-ooxml\"") != std::string::npos ||
        name.find("pass_protected") != std::string::npos || name.find("encrypt") != std::string::npos) {
      EXPECT_THAT(failure(entry.path().string()), HasSubstr("password-protected"));
    } else if (name.find("clusterfuzz") != std::string::npos) {
      EXPECT_THAT(failure(entry.path().string()), HasSubstr("not a zip package"));
    } else if (reading.find("\"primary_error\"") != std::string::npos) {
      // Both outcomes are accepted here, but a refusal must name the file, and an exception that
      // is not an Error still fails the test.
      try {
        readXlsx(entry.path().string());
      } catch (const Error& e) {
        EXPECT_THAT(e.what(), HasSubstr(name));
      }
    } else {
      EXPECT_NO_THROW(readXlsx(entry.path().string()));
      // Counts the files that were meant to read, not those that did: the expectation above does
      // not end the round when it fails.
      ++read;
    }
  }
  // Keeps the test from passing on a folder that is empty or holds next to nothing.
  EXPECT_GT(read, 30);
}

namespace tw::sheet {
namespace {

// Each feature file of the Excel-saved corpus records the kind it was made for, where the reader meets
// it (worksheet element, relationship, drawing or VML part, workbook part); a file of plain values
// records nothing.
TEST(XlsxLeftOut, EachFeatureFileRecordsItsKind) {
  const char* shared = std::getenv("TW_SHARED_DIR");
  if (!shared || !std::filesystem::exists(std::filesystem::path(shared) / "corpus" / "features")) {
    GTEST_SKIP() << "TW_SHARED_DIR does not lead to the feature corpus";
  }
  const auto path = [&](const std::string& name) {
    // The names below bring their own extension, since macro files end in .xlsm.
    return std::string(shared) + "/corpus/features/xlsxwriter__" + name;
  };
  const std::pair<const char*, LeftOut> cases[] = {
      {"macro03.xlsm", LeftOut::VbaProject},
  };
  for (const auto& [name, kind] : cases) {
    auto wb = readXlsx(path(name));
    // What was left out is recorded partly on the workbook and partly on its sheets, so both are
    // combined before looking for the kind.
    LeftOutSet all = wb->leftOut;
    for (const auto& s : wb->sheets) all |= s->leftOut;
    EXPECT_TRUE(all.has(kind)) << name << ": " << leftOutName(kind);
  }
  // Plain files, and files of kinds that now come along.
  for (const char* plain :
       {"simple01.xlsx", "format21.xlsx", "autofit01.xlsx", "cond_format03.xlsx", "data_validation07.xlsx",
        "autofilter05.xlsx", "top_left_cell03.xlsx", "print_options02.xlsx", "header02.xlsx", "protect08.xlsx",
        "outline05.xlsx", "ignore_error02.xlsx", "table02.xlsx", "comment03.xlsx", "comment06.xlsx",
        "hyperlink02.xlsx", "hyperlink04.xlsx", "rich_string06.xlsx", "optimize04.xlsx", "image02.xlsx",
        "hyperlink33.xlsx", "chart_bar02.xlsx", "textbox02.xlsx", "header_image02.xlsx", "background04.xlsx", "button02.xlsx",
        "button11.xlsx"}) {
    auto wb = readXlsx(path(plain));
    EXPECT_TRUE(wb->leftOut.empty()) << plain;
    // Checked sheet by sheet, not as a union, so that a failure names the file and the sheet.
    for (const auto& s : wb->sheets) EXPECT_TRUE(s->leftOut.empty()) << plain << " " << s->name;
  }
}

}  // namespace
}  // namespace tw::sheet
