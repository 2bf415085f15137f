/*
 * Checks that the tables of an xlsx package survive reading, writing and copying. The first two
 * tests render each table as one line of text and compare those lines with literals, once after
 * reading and again after a write and a second read. A package put together by hand supplies what
 * the corpus files lack, damaged tables included. The last test copies sheets between workbooks
 * and lets openpyxl and LibreOffice judge the output. Tests built on the corpus find it through an
 * environment variable and skip themselves without it.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "spreadsheet/model/sheet_ops.h"
#include "spreadsheet/test_files.h"
#include "spreadsheet/workbook_io.h"
#include "spreadsheet/xlsx/xlsx_reader.h"
#include "spreadsheet/xlsx/xlsx_writer.h"
#include "spreadsheet/xlsx_fixture.h"

namespace fs = std::filesystem;
using namespace tw::sheet;
using ::testing::HasSubstr;

namespace {

// A file of the Excel-saved feature corpus; empty (and the test skipped) without it.
std::string featureFile(const std::string& name) {
  const char* shared = std::getenv("TW_SHARED_DIR");
  // getenv gives null for an unset variable, and a path must not be built from null, so this check
  // comes first.
  if (!shared) return {};
  fs::path p = fs::path(shared) / "corpus" / "features" / ("xlsxwriter__" + name + ".xlsx");
  // A missing file gives the same empty string as an unset variable, so callers have one condition
  // to test.
  return fs::exists(p) ? p.string() : std::string();
}

// A macro, because GTEST_SKIP returns from the function it stands in: inside a helper it would
// leave only the helper. It expands to a declaration and an if, so it needs a braced scope, and in
// a loop it ends the whole test, not just the current round.
#define FEATURE_FILE(var, name)                                                                 \
  const std::string var = featureFile(name);                                                    \
  if (var.empty()) GTEST_SKIP() << "feature corpus file " << name << " not available (TW_SHARED_DIR)"

// Everything a table holds, one line, so that two readings compare as text.
std::string describe(const Table& t) {
  std::ostringstream o;
  o << t.name << "/" << t.displayName << " " << rangeToA1(tableRange(t)) << " h" << t.headerRowCount << " t"
    << t.totalsRowCount << (t.totalsRowShown ? "" : " hidden-totals");
  // A table without a filter adds nothing here, while a filter without criteria still shows its
  // range, so the two cases differ in the text.
  if (t.autoFilter) {
    // The filter has a range of its own because it stops before the totals row: in table23 the
    // table is B3:F9 and its filter B3:F8.
    o << " filter " << rangeToA1(Range{t.autoFilter->firstRow, t.autoFilter->firstCol, t.autoFilter->lastRow,
                                       t.autoFilter->lastCol});
    for (const auto& c : t.autoFilter->columns) o << " [" << c.colId << " " << c.content << "]";
  }
  if (t.sortState) {
    o << " sort";
    // Attributes come out in stored order, so a reading that reorders them fails the comparison
    // too.
    for (const auto& a : t.sortState->attrs) o << " " << a.name << "=" << a.value;
    for (const auto& c : t.sortState->conditions) {
      o << " " << rangeToA1(Range{c.firstRow, c.firstCol, c.lastRow, c.lastCol});
      for (const auto& a : c.attrs) o << " " << a.name << "=" << a.value;
    }
  }
  for (const auto& c : t.columns) {
    // The id is printed as stored, not the position: the handwritten table has the ids 1 and 7,
    // and renumbering them would show.
    o << " | " << c.id << " " << c.name;
    // Empty fields are left out and the others carry a mark, so a plain column stays short ("1
    // Column1") and a label reads "1 Column1 l:Total".
    if (!c.calculatedFormula.empty()) o << " =" << c.calculatedFormula;
    if (!c.totalsRowFunction.empty()) o << " f:" << c.totalsRowFunction;
    if (!c.totalsRowLabel.empty()) o << " l:" << c.totalsRowLabel;
    if (!c.totalsRowFormula.empty()) o << " t:" << c.totalsRowFormula << (c.totalsRowArray ? " array" : "");
    for (const auto& a : c.attrs) o << " " << a.name << "=" << a.value;
  }
  // The four flags print as digits in the order first column, last column, row stripes, column
  // stripes: "0010" means row stripes alone, "1000" the first column alone.
  if (t.style)
    o << " | " << t.style->name << " " << t.style->showFirstColumn << t.style->showLastColumn
      << t.style->showRowStripes << t.style->showColumnStripes;
  for (const auto& a : t.attrs) o << " " << a.name << "=" << a.value;
  return o.str();
}

// Follows the order of the sheets and of the tables within each, and puts the sheet's name in
// front. Comparing the whole vector therefore also checks how many tables there are, their order
// and which sheet holds each.
std::vector<std::string> describeAll(const Workbook& wb) {
  std::vector<std::string> out;
  for (const auto& s : wb.sheets) {
    for (const Table& t : s->tables) out.push_back(s->name + ": " + describe(t));
  }
  return out;
}

TEST(XlsxTables, ExcelTablesReadAsSavedAndWriteBackTheSame) {
  // The file is given by its bare corpus name, which featureFile completes with prefix and
  // extension; the tables are the lines describeAll must return, in its order.
  struct Case {
    const char* file;
    std::vector<std::string> tables;
  };
  // The three files cover different ground: several tables spread over two sheets, a totals row
  // with column names ending in ', #, [ and ], which have a meaning in structured references, and
  // a calculated column whose formula names its own table.
  const Case cases[] = {
      {"table02",
       {"Sheet1: Table1/Table1 B3:E11 h1 t0 hidden-totals filter B3:E11 | 1 Column1 | 2 Column2 | 3 Column3 | 4 Column4 | "
        "TableStyleMedium9 0010",
        "Sheet1: Table2/Table2 G10:J16 h1 t0 hidden-totals filter G10:J16 | 1 Column1 | 2 Column2 | 3 Column3 | 4 Column4 | "
        "TableStyleMedium9 0010",
        "Sheet1: Table3/Table3 C18:F25 h1 t0 hidden-totals filter C18:F25 | 1 Column1 | 2 Column2 | 3 Column3 | 4 Column4 | "
        "TableStyleMedium9 0010",
        "Sheet2: Table4/Table4 I4:L11 h1 t0 hidden-totals filter I4:L11 | 1 Column1 | 2 Column2 | 3 Column3 | 4 Column4 | "
        "TableStyleMedium9 0010",
        "Sheet2: Table5/Table5 C16:H23 h1 t0 hidden-totals filter C16:H23 | 1 Column1 | 2 Column2 | 3 Column3 | 4 Column4 | 5 "
        "Column5 | 6 Column6 | TableStyleMedium9 0010"}},
      {"table23",
       {"Sheet1: Table1/Table1 B3:F9 h1 t1 filter B3:F8 | 1 Column1 l:Total | 2 Column' f:sum | 3 Column# f:sum "
        "| 4 Column[ f:sum | 5 Column] f:sum | TableStyleMedium9 0010"}},
      {"table34",
       {"Sheet1: Table1/Table1 C2:F6 h1 t0 hidden-totals filter C2:F6 | 1 Column1 | 2 Column2 | 3 Column3 | 4 "
        "Column4 =Table1[[#This Row],[Column3]] | TableStyleMedium9 0010"}},
  };
  tw::test::TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    FEATURE_FILE(path, c.file);
    auto wb = readXlsx(path);
    EXPECT_EQ(describeAll(*wb), c.tables);
    writeXlsx(*wb, dir.file("out.xlsx"));
    // Compared with the literals again and not with the first reading, so an error made alike by
    // both readings cannot pass.
    EXPECT_EQ(describeAll(*readXlsx(dir.file("out.xlsx"))), c.tables);
  }
}

// A table written by hand with what Excel's own files in the corpus do not show: filter criteria, a
// sort, a custom total, attributes of later versions under their own prefix.
std::string tablePart(const std::string& name, const std::string& ref, const std::string& columns) {
  // Only the table's own range follows ref; the filter and the sort stay at A1:B3 and A2:B3
  // whatever is passed. With A1:B4 that leaves row 1 as header, rows 2 and 3 as data and row 4 as
  // the total. The columns argument goes in as raw XML, so it must be a complete tableColumns
  // element.
  return std::string("<table xmlns=\"") + tw::test::kMainNs +
         "\" xmlns:xr=\"http://schemas.microsoft.com/office/spreadsheetml/2014/revision\" id=\"3\" name=\"" + name +
         "\" displayName=\"" + name + "\" ref=\"" + ref +
         "\" totalsRowCount=\"1\" comment=\"a &amp; b\" xr:uid=\"{1}\"><autoFilter ref=\"A1:B3\">"
         "<filterColumn colId=\"1\" hiddenButton=\"1\"><customFilters and=\"1\"><customFilter operator=\"greaterThan\" "
         "val=\"1&lt;2\"/></customFilters></filterColumn><extLst><ext uri=\"x\"/></extLst></autoFilter>"
         "<sortState ref=\"A2:B3\" caseSensitive=\"1\"><sortCondition descending=\"1\" ref=\"B2:B3\" dxfId=\"0\"/>"
         "</sortState>" +
         columns + "<tableStyleInfo name=\"TableStyleLight1\" showFirstColumn=\"1\" showRowStripes=\"0\"/></table>";
}

// Two columns, so they fit only a range two cells wide. The custom total carries an array formula,
// and dataDxfId refers to a format that the expected line does not contain.
const char* kTwoColumns =
    "<tableColumns count=\"2\"><tableColumn id=\"1\" name=\"Item\" xr3:uid=\"{2}\" dataDxfId=\"4\"/>"
    "<tableColumn id=\"7\" name=\"Price\" totalsRowFunction=\"custom\"><totalsRowFormula array=\"1\">"
    "SUM(Tab[Price]*2)</totalsRowFormula></tableColumn></tableColumns>";

// Builds a package with one sheet, "Data", that refers to the given tables. Each pair holds a
// relationship target and the XML of the part; an empty XML writes the relationship but no part,
// which makes a dangling target. The declared count is one higher than the number of pairs because
// of the extra reference added after the loop.
std::map<std::string, std::string> packageWithTables(const std::vector<std::pair<std::string, std::string>>& parts) {
  std::string sheet =
      "<sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>Item</t></is></c><c r=\"B1\" "
      "t=\"inlineStr\"><is><t>Price</t></is></c></row><row r=\"2\"><c r=\"B2\"><v>1</v></c></row></sheetData>"
      "<tableParts count=\"" + std::to_string(parts.size() + 1) + "\">";
  std::string rels = "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
  auto p = tw::test::package({});
  for (size_t i = 0; i < parts.size(); ++i) {
    const std::string id = "t" + std::to_string(i);
    sheet += "<tablePart r:id=\"" + id + "\"/>";
    rels += "<Relationship Id=\"" + id + "\" Type=\"" + tw::test::kRelNs + "/table\" Target=\"" + parts[i].first + "\"/>";
    // Targets are relative to xl/worksheets, so "../tables/table1.xml" has to be stored as
    // "xl/tables/table1.xml"; only the name after the last slash is taken over.
    if (!parts[i].second.empty()) p["xl/tables/" + parts[i].first.substr(parts[i].first.rfind('/') + 1)] = parts[i].second;
  }
  // No relationship has this id, so the reader also meets a reference that leads nowhere.
  sheet += "<tablePart r:id=\"nowhere\"/></tableParts>";
  auto sheets = tw::test::package({{"Data", sheet}});
  // Inserting into a map keeps the entries already there, so parts present in both come from the
  // package with the sheet, and p adds just what that one lacks, the table parts among them.
  sheets.insert(p.begin(), p.end());
  sheets["xl/worksheets/_rels/sheet1.xml.rels"] = rels + "</Relationships>";
  return sheets;
}

// Of the six tables only "Tab" is whole. "Bad" has no valid range, "Narrow" spans three columns (D
// to F) but lists two, "tab" differs from "Tab" only in case, missing.xml does not exist, and
// "Nested" hides columns inside a formula. Each damaged one must cost a warning and not the whole
// workbook.
TEST(XlsxTables, SettingsBeyondTheCorpusComeBackAndDamagedTablesAreLeftOutWithAWarning) {
  tw::test::TempDir dir;
  const fs::path in = dir.file("in.xlsx");
  tw::test::writeZip(
      in, packageWithTables({
              {"../tables/table1.xml", tablePart("Tab", "A1:B4", kTwoColumns)},
              {"../tables/table2.xml", tablePart("Bad", "A1:nowhere", kTwoColumns)},
              {"../tables/table3.xml", tablePart("Narrow", "D1:F4", kTwoColumns)},
              {"../tables/table4.xml", tablePart("tab", "H1:I4", kTwoColumns)},
              {"../tables/missing.xml", ""},
              // Columns inside a formula's text, once read through a pointer into a vector they moved.
              {"../tables/table5.xml",
               tablePart("Nested", "K1:L4",
                         "<tableColumns><tableColumn id=\"1\" name=\"a\"><calculatedColumnFormula>A1<tableColumn "
                         "id=\"2\" name=\"b\"><tableColumn id=\"3\" name=\"c\">+B1</tableColumn></tableColumn>"
                         "</calculatedColumnFormula></tableColumn></tableColumns>")},
          }));
  auto wb = readXlsx(in.string());
  // The filter criterion is kept as markup, so its &lt; stays escaped and the self-closed element
  // returns with an end tag, while the comment attribute is decoded to "a & b". The uid
  // attributes, hiddenButton, the extension list and the dxfId references are not part of the
  // line.
  const std::vector<std::string> expected = {
      "Data: Tab/Tab A1:B4 h1 t1 filter A1:B3 [1 <customFilters and=\"1\"><customFilter operator=\"greaterThan\" "
      "val=\"1&lt;2\"></customFilter></customFilters>] sort caseSensitive=1 B2:B3 descending=1 | 1 Item | 7 Price "
      "f:custom t:SUM(Tab[Price]*2) array | TableStyleLight1 1000 comment=a & b"};
  EXPECT_EQ(describeAll(*wb), expected);
  std::string warnings;
  // Joined into one text so that the checks below do not depend on the order of the warnings.
  for (const auto& w : wb->warnings) warnings += w + "\n";
  EXPECT_THAT(warnings, HasSubstr("left out: its range is not a range"));
  EXPECT_THAT(warnings, HasSubstr("left out: its columns do not fill its range"));
  EXPECT_THAT(warnings, HasSubstr("table \"tab\" of sheet \"Data\" was left out: another table has its name"));
  EXPECT_THAT(warnings, HasSubstr("left out: its part is missing"));
  // A substring check would be content with one such warning; counting whole strings proves that
  // both "Narrow" and "Nested" were refused for this reason.
  EXPECT_EQ(std::count(wb->warnings.begin(), wb->warnings.end(),
                       "a table of sheet \"Data\" was left out: its columns do not fill its range"),
            2);
  EXPECT_THAT(warnings, HasSubstr("table \"Tab\" of sheet \"Data\" loses the formats"));

  writeXlsx(*wb, dir.file("out.xlsx"));
  // The same lines after a write show that criteria and comment are escaped exactly once on the
  // way out.
  EXPECT_EQ(describeAll(*readXlsx(dir.file("out.xlsx"))), expected);
}

// Copies of sheets from Excel's files, written as one workbook and read by openpyxl and LibreOffice:
// both see every table under its unique name, and LibreOffice resolves and computes the renamed references.
TEST(XlsxTables, IndependentReadersOpenCopiedTablesUnderTheirNewNames) {
  FEATURE_FILE(table02, "table02");
  FEATURE_FILE(table34, "table34");
  if (!tw::test::haveOpenpyxl()) GTEST_SKIP() << "python3-openpyxl not available";
  auto a = readXlsx(table02);
  auto b = readXlsx(table34);
  // The calculated column copies Column3: give it values to show, and drop the results Excel stored
  // (LibreOffice trusts them) so that they are computed.
  Sheet& calc = *b->sheets[0];
  // Rows and columns count from zero: rows 2 to 5 are sheet rows 3 to 6, the data rows of C2:F6;
  // column 4 is E (Column3) and column 5 is F (Column4). Column3 thus gets 20, 30, 40 and 50.
  for (uint32_t r = 2; r <= 5; ++r) {
    setNumber(*b, calc, r, 4, r * 10.0);
    // The cell is edited as a copy and has to be put back. Setting its type to Empty drops the
    // stored result while the formula stays.
    Cell f = *calc.find(r, 5);
    f.type = CellType::Empty;
    calc.put(r, 5, f);
  }
  auto out = newWorkbook();
  // The second source is listed twice, so the same Table1 arrives two more times in a workbook
  // that already has a table of that name.
  for (const Workbook* src : {a.get(), b.get(), b.get()}) {
    // The position is worked out anew for each copy, just before the last sheet, so the copies
    // keep the order of their sources.
    for (const auto& s : src->sheets) copySheetBefore(*src, *s, *out, out->sheets.size() - 1);
  }
  tw::test::TempDir dir;
  writeXlsx(*out, dir.file("out.xlsx"));

  const std::string seen = tw::test::runPython(R"PY(
import sys, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
for ws in wb.worksheets:
    for t in ws.tables.values():
        print(ws.title, t.id, t.displayName, t.ref)
    if ws.title == 'Sheet1 (4)':
        print(ws['F3'].value)
)PY", dir.file("out.xlsx"));
  // Ids run from 1 to 7 across the whole workbook. The Table1 of the second source becomes Table6
  // and then Table7, and the formula in the last copy names Table7, so references follow the
  // renaming.
  EXPECT_EQ(seen,
            "Sheet1 (2) 1 Table1 B3:E11\nSheet1 (2) 2 Table2 G10:J16\nSheet1 (2) 3 Table3 C18:F25\n"
            "Sheet2 4 Table4 I4:L11\nSheet2 5 Table5 C16:H23\nSheet1 (3) 6 Table6 C2:F6\n"
            "Sheet1 (4) 7 Table7 C2:F6\n=Table7[[#This Row],[Column3]]\n");

  // Placed after the openpyxl checks, which have already run by now and still count when
  // LibreOffice is absent.
  if (std::system("command -v soffice >/dev/null 2>&1") != 0) GTEST_SKIP() << "LibreOffice (soffice) is not installed";
  // HOME and the profile lie in the test's own directory, so the run neither touches nor waits for
  // a LibreOffice profile of the user. The timeout turns a hang into a non-zero exit, which the
  // assertion below reports.
  const std::string cmd = "cd '" + dir.path().string() + "' && HOME='" + dir.path().string() +
                          "' timeout 180 soffice --headless -env:UserInstallation=file://" + dir.path().string() +
                          "/profile --convert-to ods --outdir lo out.xlsx >/dev/null 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  // LibreOffice keeps tables as database ranges, and resolves a structured reference to the cells it
  // names: the renamed table's formulas must point at its own sheet.
  const std::string theirs = tw::test::runPython(R"PY(
import sys, zipfile
from lxml import etree
ns = {'table': 'urn:oasis:names:tc:opendocument:xmlns:table:1.0',
      'office': 'urn:oasis:names:tc:opendocument:xmlns:office:1.0'}
doc = etree.fromstring(zipfile.ZipFile(sys.argv[1]).read('content.xml'))
for r in doc.iterfind('.//table:database-range', ns):
    if r.get('{%s}name' % ns['table']) in ('Table6', 'Table7'):
        print(r.get('{%s}name' % ns['table']), r.get('{%s}target-range-address' % ns['table']))
for sheet in doc.iterfind('.//table:table', ns):
    if sheet.get('{%s}name' % ns['table']) == 'Sheet1 (4)':
        for c in sheet.iterfind('.//table:table-cell', ns):
            if c.get('{%s}formula' % ns['table']):
                print(c.get('{%s}formula' % ns['table']), c.get('{%s}value' % ns['office']))
)PY", dir.file("lo/out.ods"));
  // F3 to F6 of the last copy give 20 to 50, the numbers set above, which LibreOffice had to
  // compute since no results were stored. The references name 'Sheet1 (4)' and not the sheet of
  // the earlier copy.
  EXPECT_EQ(theirs,
            "Table6 'Sheet1 (3)'.C2:'Sheet1 (3)'.F6\nTable7 'Sheet1 (4)'.C2:'Sheet1 (4)'.F6\n"
            "of:=[$'Sheet1 (4)'.$E3] 20\nof:=[$'Sheet1 (4)'.$E4] 30\nof:=[$'Sheet1 (4)'.$E5] 40\n"
            "of:=[$'Sheet1 (4)'.$E6] 50\n");
}

}  // namespace
