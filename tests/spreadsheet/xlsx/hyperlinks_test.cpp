// Hyperlinks: read from Excel's files (web, file, UNC, places in the workbook, merged cells), written
// back with relationships of their own, cut and moved by a paste, renamed with a copied sheet.
#include <gtest/gtest.h>

#include "spreadsheet/model/sheet_ops.h"
#include "spreadsheet/test_files.h"
#include "spreadsheet/xlsx/feature_corpus.h"
#include "spreadsheet/xlsx/xlsx_reader.h"
#include "spreadsheet/xlsx/xlsx_writer.h"

using namespace tw::sheet;

namespace {

Hyperlink link(Range r, std::string target, std::string location = {}) {
  Hyperlink h;
  h.firstRow = r.firstRow;
  h.firstCol = r.firstCol;
  h.lastRow = r.lastRow;
  h.lastCol = r.lastCol;
  h.target = std::move(target);
  h.location = std::move(location);
  return h;
}

TEST(HyperlinksXlsx, ReadsTargetsLocationsAndTheirTexts) {
  TW_FEATURE_FILE(places, "hyperlink04");
  auto wb = readXlsx(places);
  const auto& links = wb->sheets[0]->hyperlinks;
  ASSERT_EQ(links.size(), 7u);
  EXPECT_EQ(links[2].location, "'Data Sheet'!D5");
  EXPECT_EQ(links[2].display, "Some text");
  EXPECT_EQ(links[5].tooltip, "Tool Tip 1");
  EXPECT_TRUE(links[5].target.empty());

  TW_FEATURE_FILE(files, "hyperlink07");
  auto f = readXlsx(files);
  ASSERT_EQ(f->sheets[0]->hyperlinks.size(), 2u);
  EXPECT_EQ(f->sheets[0]->hyperlinks[0].target, "file:///\\\\VBOXSVR\\share\\foo.xlsx");
  EXPECT_EQ(f->sheets[0]->hyperlinks[1].target, "foo.xlsx");

  TW_FEATURE_FILE(merged, "hyperlink13");
  auto m = readXlsx(merged);
  ASSERT_EQ(m->sheets[0]->hyperlinks.size(), 1u);
  EXPECT_FALSE(m->sheets[0]->merges.empty());
}

TEST(HyperlinksXlsx, WrittenLinksReadBackAsTheyWere) {
  for (const char* name : {"hyperlink02", "hyperlink04", "hyperlink07", "hyperlink14", "hyperlink22"}) {
    SCOPED_TRACE(name);
    TW_FEATURE_FILE(path, name);
    auto wb = readXlsx(path);
    ASSERT_FALSE(wb->sheets[0]->hyperlinks.empty());
    tw::test::TempDir dir;
    writeXlsx(*wb, dir.file("out.xlsx"));
    auto back = readXlsx(dir.file("out.xlsx"));
    for (size_t i = 0; i < wb->sheets.size(); ++i) EXPECT_EQ(back->sheets[i]->hyperlinks, wb->sheets[i]->hyperlinks);
  }
}

// A paste of everything cuts the links to the block and moves them; one the block covers in the
// target goes. Values leave the target's links alone and bring none.
TEST(HyperlinksPaste, CutToTheBlockAndMovedWithIt) {
  Workbook src;
  Sheet& s = src.addSheet("Data");
  for (uint32_t r = 2; r <= 6; ++r) setString(src, s, r, 1, "x");
  s.hyperlinks.push_back(link({0, 0, 3, 1}, "https://a.example/"));   // reaches into the block from above
  s.hyperlinks.push_back(link({5, 1, 5, 1}, "", "Data!A1"));           // inside
  Workbook dst;
  Sheet& d = dst.addSheet("Out");
  d.hyperlinks.push_back(link({11, 0, 11, 0}, "https://gone.example/"));
  d.hyperlinks.push_back(link({0, 0, 0, 0}, "https://kept.example/"));
  Clip clip = copyUsedRange(src, s);
  paste(clip, dst, d, 10, 0, PasteKind::Values);
  EXPECT_EQ(d.hyperlinks.size(), 2u);
  paste(clip, dst, d, 10, 0, PasteKind::All);
  const std::vector<Hyperlink> expected{link({0, 0, 0, 0}, "https://kept.example/"),
                                        link({10, 0, 11, 0}, "https://a.example/"), link({13, 0, 13, 0}, "", "Data!A1")};
  EXPECT_EQ(d.hyperlinks, expected);
}

// Each copy of a file's sheets links to the copies of that file's sheets, whatever they are called;
// the same file copied once more makes copies of its own.
TEST(HyperlinksCopy, LinksBetweenCopiedSheetsFollowTheirNewNames) {
  Workbook src;
  Sheet& one = src.addSheet("Sheet1");
  Sheet& two = src.addSheet("Data Sheet");
  one.hyperlinks.push_back(link({0, 0, 0, 0}, "", "Sheet1!J1"));
  one.hyperlinks.push_back(link({1, 0, 1, 0}, "", "'data sheet'!A1:B2"));
  one.hyperlinks.push_back(link({2, 0, 2, 0}, "", "Elsewhere!A1"));
  one.hyperlinks.push_back(link({3, 0, 3, 0}, "https://x.example/", "#Sheet1!A1"));
  two.hyperlinks.push_back(link({0, 0, 0, 0}, "", "Sheet1!B2"));
  Workbook out;
  out.addSheet("Sheet1");
  for (int pass = 0; pass < 2; ++pass) {
    copySheetBefore(src, one, out, out.sheets.size() - 1);
    copySheetBefore(src, two, out, out.sheets.size() - 1);
  }
  ASSERT_EQ(out.sheets.size(), 5u);
  const Sheet& firstOne = *out.sheets[0];
  EXPECT_EQ(firstOne.name, "Sheet1 (2)");
  EXPECT_EQ(firstOne.hyperlinks[0].location, "'Sheet1 (2)'!J1");
  EXPECT_EQ(firstOne.hyperlinks[1].location, "'data sheet'!A1:B2");  // its copy kept the name
  EXPECT_EQ(firstOne.hyperlinks[2].location, "Elsewhere!A1");
  EXPECT_EQ(firstOne.hyperlinks[3].location, "#'Sheet1 (2)'!A1");
  EXPECT_EQ(out.sheets[1]->hyperlinks[0].location, "'Sheet1 (2)'!B2");
  const Sheet& secondOne = *out.sheets[2];
  EXPECT_EQ(secondOne.name, "Sheet1 (3)");
  EXPECT_EQ(secondOne.hyperlinks[0].location, "'Sheet1 (3)'!J1");
  EXPECT_EQ(secondOne.hyperlinks[1].location, "'Data Sheet (2)'!A1:B2");
  EXPECT_EQ(out.sheets[3]->hyperlinks[0].location, "'Sheet1 (3)'!B2");
}

}  // namespace
