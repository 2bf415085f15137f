// Rich text: the runs of shared and inline strings read with their fonts, written back as rich shared
// strings, and carried by a paste of everything and a sheet copy across workbooks, not by values.
#include <gtest/gtest.h>

#include "spreadsheet/model/sheet_ops.h"
#include "spreadsheet/test_files.h"
#include "spreadsheet/xlsx/feature_corpus.h"
#include "spreadsheet/xlsx/xlsx_reader.h"
#include "spreadsheet/xlsx/xlsx_writer.h"
#include "spreadsheet/xlsx_fixture.h"

using namespace tw::sheet;

namespace {

// Checks that the formatted runs of a string cell survive reading, writing, pasting and copying.
// Runs belong to a text, not to a cell: richAt goes from the cell to its text and looks that text
// up in the workbook's table of runs. It gives null for a missing cell, a cell that is no string
// and a text without runs, so null means plain. Each test fills a workbook from a file, passes it
// on where needed and compares the runs cell by cell. A sheet must be looked up with its own
// workbook, as the table is the workbook's.
const RichText* richAt(const Workbook& wb, const Sheet& s, uint32_t row, uint32_t col) {
  auto c = s.find(row, col);
  return c && c->type == CellType::String ? wb.richText.find(c->text) : nullptr;
}

TEST(RichTextXlsx, ReadsRunsWithTheirFonts) {
  TW_FEATURE_FILE(path, "rich_string06");
  auto wb = readXlsx(path);
  const Sheet& s = *wb->sheets[0];
  const RichText* runs = nullptr;
  // Goes through the top left 4 by 4 cells row by row; `!runs` in both conditions stops the search
  // at the first rich cell, so the test does not depend on its address.
  for (uint32_t r = 0; r < 4 && !runs; ++r) {
    for (uint32_t c = 0; c < 4 && !runs; ++c) runs = richAt(*wb, s, r, c);
  }
  ASSERT_NE(runs, nullptr);
  ASSERT_EQ(runs->size(), 3u);
  // A run without properties has no font at all, which is not the same as a font left at its
  // defaults.
  EXPECT_EQ((*runs)[0], (TextRun{"ab", std::nullopt}));
  EXPECT_EQ((*runs)[1].text, "cde");
  // Colours are ARGB with the alpha in the top byte: 0xFFFF0000 is opaque red.
  EXPECT_EQ((*runs)[1].font->color, 0xFFFF0000u);
  EXPECT_EQ((*runs)[1].font->name, "Calibri");
  EXPECT_EQ((*runs)[2].font->color, 0xFF000000u);  // theme 1, the dark text colour
}

TEST(RichTextXlsx, WrittenRunsReadBackAsTheyWere) {
  for (const char* name : {"rich_string06", "rich_string12", "escapes03", "utf8_06"}) {
    SCOPED_TRACE(name);
    TW_FEATURE_FILE(path, name);
    auto wb = readXlsx(path);
    // Without runs in the source the loop below would find null on both sides everywhere and prove
    // nothing.
    ASSERT_FALSE(wb->richText.empty());
    tw::test::TempDir dir;
    writeXlsx(*wb, dir.file("out.xlsx"));
    auto back = readXlsx(dir.file("out.xlsx"));
    const Sheet& s = *wb->sheets[0];
    for (uint32_t r = 0; r < s.rows.size(); ++r) {
      for (const Cell& c : s.cells(r)) {
        const RichText* ours = richAt(*wb, s, r, c.col);
        const RichText* again = richAt(*back, *back->sheets[0], r, c.col);
        // Fails both when runs are lost and when a plain cell comes back rich, and stops before a
        // null `again` could be dereferenced.
        ASSERT_EQ(ours != nullptr, again != nullptr) << cellToA1(r, c.col);
        if (ours) {
          EXPECT_EQ(*ours, *again) << cellToA1(r, c.col);
        }
      }
    }
  }
}

// A text that is both rich and plain in one file stays rich only where it was: the pool would
// otherwise hand plain cells the rich entry.
TEST(RichTextXlsx, APlainCellWithTheTextOfARichOneStaysPlain) {
  // All four cells read "Hello": A1 is a rich shared item with bold first, B1 a plain shared item,
  // C1 a plain inline string, D1 a rich inline string with italic first.
  auto parts = tw::test::package(
      {{"S", "<sheetData><row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\"><v>1</v></c>"
             "<c r=\"C1\" t=\"inlineStr\"><is><t>Hello</t></is></c>"
             "<c r=\"D1\" t=\"inlineStr\"><is><r><rPr><i/></rPr><t>Hel</t></r><r><t>lo</t></r></is></c></row></sheetData>"}},
      "<si><r><rPr><b/></rPr><t>Hel</t></r><r><t>lo</t></r></si><si><t>Hello</t></si>");
  tw::test::TempDir dir;
  tw::test::writeZip(dir.file("in.xlsx"), parts);
  auto wb = readXlsx(dir.file("in.xlsx"));
  const Sheet& s = *wb->sheets[0];
  ASSERT_NE(richAt(*wb, s, 0, 0), nullptr);
  EXPECT_TRUE(richAt(*wb, s, 0, 0)->front().font->bold);
  EXPECT_EQ(richAt(*wb, s, 0, 1), nullptr);
  EXPECT_EQ(richAt(*wb, s, 0, 2), nullptr);
  ASSERT_NE(richAt(*wb, s, 0, 3), nullptr);
  // A1 and D1 have equal text but different fonts; one entry for both would fail either this check
  // or the bold one.
  EXPECT_TRUE(richAt(*wb, s, 0, 3)->front().font->italic);
  EXPECT_EQ(wb->strings.get(s.find(0, 1)->text), "Hello");
}

// Damaged items: a run opened inside another run's properties has none of them, and text outside
// the runs joins them, so that the runs always hold the cell's whole text.
TEST(RichTextXlsx, DamagedRunsStillHoldTheWholeText) {
  // A1 has the run with "x" inside the properties of the run with "y"; B1 has "a" ahead of its
  // only run.
  auto parts = tw::test::package(
      {{"S", "<sheetData><row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\"><v>1</v></c></row>"
             "</sheetData>"}},
      "<si><r><rPr><b/><r><rFont val=\"A font name longer than fifteen\"/><t>x</t></r></rPr><t>y</t></r></si>"
      "<si><t>a</t><r><rPr><i/></rPr><t>b</t></r></si>");
  tw::test::TempDir dir;
  tw::test::writeZip(dir.file("in.xlsx"), parts);
  auto wb = readXlsx(dir.file("in.xlsx"));
  const Sheet& s = *wb->sheets[0];
  for (uint32_t col : {0u, 1u}) {
    const RichText* runs = richAt(*wb, s, 0, col);
    ASSERT_NE(runs, nullptr);
    EXPECT_EQ(plainText(*runs), wb->strings.get(s.find(0, col)->text));
  }
  EXPECT_EQ(plainText(*richAt(*wb, s, 0, 0)), "xy");
  RunFont italic;
  italic.italic = true;
  // The loose "a" becomes a run without a font, in its place before "b". Comparing with a font
  // that has only italic set also shows that nothing else was picked up.
  EXPECT_EQ(*richAt(*wb, s, 0, 1), (RichText{TextRun{"a", std::nullopt}, TextRun{"b", italic}}));
}

TEST(RichTextCarry, PasteOfEverythingAndSheetCopyKeepRunsValuesDoNot) {
  TW_FEATURE_FILE(path, "rich_string12");
  auto src = readXlsx(path);
  const Sheet& s = *src->sheets[0];
  // A workbook for each operation, so that runs found in one can't have come from another.
  Workbook all, values, copied;
  Sheet& a = all.addSheet("A");
  Sheet& v = values.addSheet("V");
  const Clip clip = copyUsedRange(*src, s);
  paste(clip, all, a, 1, 0, PasteKind::All);
  paste(clip, values, v, 1, 0, PasteKind::Values);
  Sheet& c = copySheetBefore(*src, s, copied, 0);
  EXPECT_TRUE(values.richText.empty());
  size_t rich = 0;
  for (uint32_t r = 0; r < s.rows.size(); ++r) {
    for (const Cell& cell : s.cells(r)) {
      const RichText* ours = richAt(*src, s, r, cell.col);
      if (!ours) continue;
      ++rich;
      // The paste starts at row 1, column 0, and the clip at the first used cell: with a used
      // range from row 2, source row 4 lands in row 4 + 1 - 2 = 3. The sheet copy keeps its
      // addresses and needs no shift.
      const uint32_t row = r + 1 - clip.source.firstRow;
      ASSERT_NE(richAt(all, a, row, cell.col - clip.source.firstCol), nullptr);
      EXPECT_EQ(*richAt(all, a, row, cell.col - clip.source.firstCol), *ours);
      ASSERT_NE(richAt(copied, c, r, cell.col), nullptr);
      EXPECT_EQ(*richAt(copied, c, r, cell.col), *ours);
      // The paste of values drops the fonts but must keep the whole text.
      EXPECT_EQ(values.strings.get(v.find(row, cell.col - clip.source.firstCol)->text), plainText(*ours));
    }
  }
  // Guards against a source without rich cells, for which the loop would skip everything and pass.
  EXPECT_GT(rich, 0u);
}

}  // namespace
