// A worksheet's settings read from a package, written again and read back.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <zip.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "spreadsheet/test_files.h"
#include "spreadsheet/xlsx/xlsx_reader.h"
#include "spreadsheet/xlsx/xlsx_writer.h"
#include "spreadsheet/xlsx_fixture.h"

using namespace tw::sheet;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// Everything a sheet sets, as Excel orders it, with what the reader must pass over: a second
// window's view, a custom view's own pane and margins, an extension inside the filter, the printer
// settings' relationship.
const char* const kEverySetting = R"(
<sheetPr codeName="Report" filterMode="1"><tabColor rgb="FFFF0000"/>
  <outlinePr summaryBelow="0" showOutlineSymbols="0"/><pageSetUpPr fitToPage="1"/></sheetPr>
<dimension ref="A1:D6"/>
<sheetViews>
  <sheetView tabSelected="1" showGridLines="0" rightToLeft="1" zoomScale="150" zoomScaleNormal="150"
             topLeftCell="B2" workbookViewId="0">
    <pane xSplit="1" ySplit="2" topLeftCell="C5" activePane="bottomRight" state="frozen"/>
    <selection pane="topRight" activeCell="B1" sqref="B1"/>
    <selection pane="bottomRight" activeCell="D7" sqref="D7 E8:F9"/>
  </sheetView>
  <sheetView zoomScale="50" workbookViewId="1"><pane xSplit="9" state="frozen"/></sheetView>
</sheetViews>
<sheetFormatPr defaultRowHeight="15" zeroHeight="1" outlineLevelRow="2" outlineLevelCol="1"/>
<cols><col min="2" max="3" width="9.140625" outlineLevel="1" collapsed="1"/></cols>
<sheetData>
  <row r="2" outlineLevel="1"><c r="A2"><v>1</v></c></row>
  <row r="3" outlineLevel="2" hidden="1"><c r="A3"><v>2</v></c></row>
  <row r="4" collapsed="1"><c r="A4"><v>3</v></c></row>
</sheetData>
<sheetProtection algorithmName="SHA-512" hashValue="aGFzaA==" saltValue="c2FsdA==" spinCount="100000"
                 sheet="1" objects="1" formatCells="0" selectLockedCells="1"/>
<autoFilter ref="A1:D6"><filterColumn colId="2"><filters blank="1"><filter val="3000"/></filters>
  </filterColumn><filterColumn colId="3"><colorFilter dxfId="0"/></filterColumn><extLst><ext uri="{x}"><filter val="lost"/></ext></extLst></autoFilter>
<sortState ref="A2:D6"><sortCondition descending="1" ref="C2:C6"/></sortState>
<customSheetViews><customSheetView guid="{1}"><pane xSplit="4" state="frozen"/>
  <pageMargins left="9" right="9" top="9" bottom="9" header="9" footer="9"/></customSheetView></customSheetViews>
<printOptions horizontalCentered="1" gridLines="1"/>
<pageMargins left="0.25" right="0.25" top="1" bottom="1" header="0.5" footer="0.5"/>
<pageSetup paperSize="9" scale="80" firstPageNumber="3" fitToHeight="0" orientation="landscape"
           pageOrder="overThenDown" useFirstPageNumber="1" horizontalDpi="200" r:id="rId1"/>
<headerFooter differentFirst="1" alignWithMargins="0"><oddHeader>&amp;L&amp;"Arial,Bold"Q &amp; A_x000D_</oddHeader>
  <firstFooter>&amp;CPage &amp;P of &amp;N</firstFooter></headerFooter>
<rowBreaks count="2" manualBreakCount="2"><brk id="3" max="16383" man="1"/><brk id="9" max="16383" man="1"/></rowBreaks>
<colBreaks count="1" manualBreakCount="1"><brk id="2" max="1048575" man="1"/></colBreaks>
<ignoredErrors><ignoredError sqref="A1 C3:C5" numberStoredAsText="1" formula="1"/>
  <ignoredError sqref="not-a-range" evalError="1"/></ignoredErrors>
)";

// The worksheet part of `book`'s first sheet.
std::string firstSheetXml(const std::string& book) {
  int err = 0;
  zip_t* z = zip_open(book.c_str(), ZIP_RDONLY, &err);
  // A book that does not open gives an empty text, as does one without this part.
  if (!z) return {};
  std::string xml;
  if (zip_file_t* f = zip_fopen(z, "xl/worksheets/sheet1.xml", 0)) {
    char buf[4096];
    // zip_fread returns 0 at the end and -1 on failure, so the count must be signed for `> 0` to
    // stop on both. The buffer has no terminator, hence the append by length.
    for (zip_int64_t n; (n = zip_fread(f, buf, sizeof buf)) > 0;) xml.append(buf, size_t(n));
    zip_fclose(f);
  }
  zip_close(z);
  return xml;
}

// The schema check of the shared tools, where they are at hand.
void expectValid(const std::string& book) {
  const char* shared = std::getenv("TW_SHARED_DIR");
  // A std::string can't be built from a null pointer, so an unset variable counts as empty here;
  // the next line tests the pointer itself.
  const std::string tool = std::string(shared ? shared : "") + "/tools/xlsx_validate.py";
  if (!shared || !std::filesystem::exists(tool)) return;
  std::string report;
  // The quotes keep paths with spaces whole, and 2>&1 brings the tool's errors into the report.
  FILE* p = ::popen(("/usr/bin/python3 '" + tool + "' '" + book + "' 2>&1").c_str(), "r");
  // A failed ASSERT leaves only this helper; the calling test goes on.
  ASSERT_TRUE(p);
  char buf[4096];
  // Reads to the end before pclose, so that the tool can finish writing. pclose then waits for it
  // and gives its status, 0 when the book passes.
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) report.append(buf, n);
  EXPECT_EQ(::pclose(p), 0) << report;
}

// Turns the inner XML of a worksheet into a book with one sheet, "Data", and reads it. GoogleTest
// builds the fixture anew for each test, so the fixed file names of one test don't meet those of
// another.
class SheetSettingsXml : public ::testing::Test {
 protected:
  std::unique_ptr<Workbook> read(const std::string& sheetXml, const std::string& name = "in.xlsx") {
    const std::string path = dir.file(name);
    tw::test::writeZip(path, tw::test::package({{"Data", sheetXml}}));
    return readXlsx(path);
  }
  tw::test::TempDir dir;
};

TEST_F(SheetSettingsXml, EverySettingIsReadAndComesBackTheSameFromTheWrittenFile) {
  auto wb = read(kEverySetting);
  // A reference into `wb`, used again for the comparison after the round trip, so the workbook has
  // to stay alive and unchanged until then.
  const SheetSettings& s = wb->sheets[0]->settings;
  // What is not carried is said: the custom view and the filter by colour.
  EXPECT_TRUE(wb->warnings.empty());
  EXPECT_TRUE(wb->sheets[0]->leftOut.has(LeftOut::SheetView));
  EXPECT_TRUE(wb->sheets[0]->leftOut.has(LeftOut::Autofilter));
  EXPECT_FALSE(wb->sheets[0]->leftOut.has(LeftOut::Panes));  // the custom view's pane is no pane of the sheet

  ASSERT_TRUE(s.tabColor);
  EXPECT_EQ(s.tabColor->value, 0xFFFF0000u);
  EXPECT_TRUE(s.filterMode);
  // filterMode has a field of its own, so only the code name is left among the plain attributes.
  EXPECT_EQ(s.sheetProperties, (std::vector<AttributeText>{{"codeName", "Report"}}));
  ASSERT_TRUE(s.outline);
  EXPECT_FALSE(s.outline->summaryBelow);
  EXPECT_TRUE(s.fitToPage);

  ASSERT_TRUE(s.view);
  EXPECT_FALSE(s.view->showGridLines);
  EXPECT_TRUE(s.view->rightToLeft);
  EXPECT_EQ(s.view->zoomScale, 150u);  // the first window's, not the second's
  // Positions are row, then column, both from zero: B2 is {1, 1}, and the pane's C5 below is {4,
  // 2}.
  EXPECT_EQ(s.view->topLeft, (CellPosition{1, 1}));
  ASSERT_TRUE(s.view->pane);
  EXPECT_EQ(s.view->pane->state, Pane::State::Frozen);
  EXPECT_EQ(s.view->pane->xSplit, 1);  // not the custom view's 4 nor the second window's 9
  EXPECT_EQ(s.view->pane->topLeft, (CellPosition{4, 2}));
  ASSERT_EQ(s.view->selections.size(), 2u);
  // An area is first row, first column, last row, last column: D7 gives {6, 3, 6, 3} and E8:F9
  // gives {7, 4, 8, 5}. The blank in sqref separates areas.
  EXPECT_EQ(s.view->selections[1].areas, (std::vector<Range>{{6, 3, 6, 3}, {7, 4, 8, 5}}));

  EXPECT_TRUE(s.zeroHeight);
  EXPECT_EQ(s.outlineLevelRow, 2);
  // Keyed by the row from zero, so r="3" is entry 2. The row that is collapsed but has no level of
  // its own still gets an entry, with level 0.
  EXPECT_EQ(s.rowOutlines.at(2), (RowOutline{2, false}));
  EXPECT_EQ(s.rowOutlines.at(3), (RowOutline{0, true}));
  EXPECT_EQ(wb->sheets[0]->columns.at(2).outlineLevel, 1);

  ASSERT_TRUE(s.protection);
  EXPECT_TRUE(s.protection->sheet);
  EXPECT_FALSE(s.protection->formatCells);
  // The hash is kept as the text in the file, not decoded.
  EXPECT_EQ(s.protection->hashValue, "aGFzaA==");
  EXPECT_EQ(s.protection->spinCount, 100000u);

  ASSERT_TRUE(s.autoFilter);
  EXPECT_EQ(s.autoFilter->ref, (Range{0, 0, 5, 3}));
  ASSERT_EQ(s.autoFilter->children.size(), 2u);             // the extension is not carried
  // The filter column itself stays, only without its content.
  EXPECT_TRUE(s.autoFilter->children[1].children.empty());  // nor the filter by colour
  // The path is filter column, its filters, the first filter.
  EXPECT_EQ(s.autoFilter->children[0].children[0].children[0].attributes,
            (std::vector<AttributeText>{{"val", "3000"}}));
  ASSERT_TRUE(s.sortState);

  ASSERT_TRUE(s.margins);
  EXPECT_EQ(s.margins->left, 0.25);  // the sheet's, not the custom view's
  ASSERT_TRUE(s.pageSetup);
  EXPECT_EQ(s.pageSetup->orientation, "landscape");
  EXPECT_EQ(s.pageSetup->fitToHeight, 0u);
  ASSERT_TRUE(s.headerFooter);
  // Two layers are undone here: the XML entities, and the _x000D_ escape, which stands for the
  // character with hexadecimal code 0D, a carriage return.
  EXPECT_EQ(s.headerFooter->oddHeader, "&L&\"Arial,Bold\"Q & A\r");
  EXPECT_FALSE(s.headerFooter->alignWithMargins);
  EXPECT_EQ(s.rowBreaks.size(), 2u);
  // Break ids are taken as the file has them, without the shift by one that cell positions get.
  EXPECT_EQ(s.colBreaks.at(0).id, 2u);
  ASSERT_EQ(s.ignoredErrors.size(), 1u);  // one without a range it applies to is no flag
  EXPECT_TRUE(s.ignoredErrors[0].formula);

  const std::string out = dir.file("out.xlsx");
  writeXlsx(*wb, out);
  auto back = readXlsx(out);
  // Compares the settings as a whole, and so covers those not checked one by one above. Both sides
  // come from the reader, though, so what it passes over can't show here; the checks on the raw
  // XML look for that.
  EXPECT_TRUE(back->sheets[0]->settings == s);
  EXPECT_EQ(back->sheets[0]->columns, wb->sheets[0]->columns);
  const std::string xml = firstSheetXml(out);
  // The relationship to the printer settings is not carried, so its id must not be written either.
  EXPECT_THAT(xml, Not(HasSubstr("r:id")));
  // "lost" is the value inside the filter's extension.
  EXPECT_THAT(xml, Not(HasSubstr("lost")));
  EXPECT_THAT(xml, Not(HasSubstr("customHeight")));  // the file's default height was not set by hand
  expectValid(out);
}

TEST_F(SheetSettingsXml, ASheetWithoutSettingsIsWrittenAsBefore) {
  auto wb = read("<sheetData><row r=\"1\"><c r=\"A1\"><v>1</v></c></row></sheetData>");
  EXPECT_TRUE(wb->sheets[0]->settings == SheetSettings{});
  const std::string out = dir.file("out.xlsx");
  writeXlsx(*wb, out);
  const std::string xml = firstSheetXml(out);
  // Even a sheet without settings gets a view, with nothing in it but the selected tab and the
  // window.
  EXPECT_THAT(xml, HasSubstr("<sheetViews><sheetView tabSelected=\"1\" workbookViewId=\"0\"/></sheetViews>"));
  // These are searched as parts of words: "sheetPr" also rules out sheetProtection, and
  // "outlineLevel" also rules out outlineLevelRow and outlineLevelCol.
  for (const char* absent : {"sheetPr", "pageMargins", "pageSetup", "outlineLevel", "sheetFormatPr"})
    EXPECT_THAT(xml, Not(HasSubstr(absent)));
}

TEST_F(SheetSettingsXml, DamagedSettingsFallBackToTheirDefaultsAndDeepNestingStaysBounded) {
  std::string deep;
  // As many closing as opening tags: the XML is well formed, and only its depth is unusual.
  for (int i = 0; i < 200; ++i) deep += "<filters>";
  for (int i = 0; i < 200; ++i) deep += "</filters>";
  auto wb = read(
      "<sheetPr published=\"maybe\"/>"
      "<sheetViews><sheetView zoomScale=\"big\" topLeftCell=\"ZZZZ1\" workbookViewId=\"0\">"
      "<pane xSplit=\"nan\" ySplit=\"1e999\" state=\"frozen\"/>"
      "<selection activeCell=\"?\" sqref=\"A1:\"/></sheetView></sheetViews>"
      "<sheetData/><autoFilter ref=\"A1:B2\"><filterColumn colId=\"0\">" +
      deep +
      "</filterColumn></autoFilter>"
      "<autoFilter ref=\"nowhere\"/>"
      "<sheetProtection sheet=\"1\" password=\"secret\"/>"
      "<pageSetup scale=\"-3\" paperSize=\"9x\" orientation=\"sideways\" paperWidth=\"wide\"/>");
  const SheetSettings& s = wb->sheets[0]->settings;
  ASSERT_TRUE(s.view);
  // Zero stands for a zoom that is not set.
  EXPECT_EQ(s.view->zoomScale, 0u);
  // ZZZZ1 has the form of an address but lies beyond XFD, the last column of a sheet.
  EXPECT_FALSE(s.view->topLeft);
  EXPECT_FALSE(s.view->selections.at(0).active);
  EXPECT_TRUE(s.view->selections.at(0).areas.empty());
  ASSERT_TRUE(s.autoFilter);  // the first; one without a range is none
  EXPECT_EQ(s.autoFilter->ref, (Range{0, 0, 1, 1}));
  ASSERT_TRUE(s.pageSetup);
  EXPECT_FALSE(s.pageSetup->scale);
  // The whole text has to be a number: "9x" is not taken as 9.
  EXPECT_FALSE(s.pageSetup->paperSize);
  // A word that is no known orientation leaves the field empty, and so does a paper width that is
  // no measure.
  EXPECT_EQ(s.pageSetup->orientation, "");
  EXPECT_EQ(s.pageSetup->paperWidth, "");
  // Number parsers commonly accept "nan" and turn "1e999" into infinity. Neither is a place to
  // split, so both become 0, while the pane itself stays.
  EXPECT_EQ(s.view->pane->xSplit, 0);
  EXPECT_EQ(s.view->pane->ySplit, 0);
  // The file format has a short hexadecimal hash here, so a plain word is dropped; the protection
  // remains.
  EXPECT_EQ(s.protection->password, "");
  // A flag that can't be read is kept as an attribute, but with the value "0" in place of its
  // text.
  EXPECT_EQ(s.sheetProperties, (std::vector<AttributeText>{{"published", "0"}}));
  const std::string out = dir.file("out.xlsx");
  writeXlsx(*wb, out);
  // The 200 pairs of tags alone take 200 * (9 + 10) = 3800 characters, so a sheet that carried the
  // whole nest would exceed the limit.
  EXPECT_LT(firstSheetXml(out).size(), 2000u);
  expectValid(out);
}

}  // namespace
