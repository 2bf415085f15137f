#include <gtest/gtest.h>

#include <algorithm>

#include "spreadsheet/model/sheet_ops.h"
#include "spreadsheet/workbook_io.h"

namespace tw::sheet {
namespace {

// A table of a header row, two data rows and a totals row at (row, col), columns Item and Price, whose
// cells hold its header texts, a calculated column on Price and a custom total.
Table makeTable(Workbook& wb, Sheet& s, const std::string& name, uint32_t row, uint32_t col) {
  Table t;
  t.name = t.displayName = name;
  t.firstRow = row, t.firstCol = col, t.lastRow = row + 3, t.lastCol = col + 1;
  t.totalsRowCount = 1;
  t.autoFilter = TableAutoFilter{row, col, row + 2, col + 1, {}};
  t.columns = {TableColumn{}, TableColumn{}};
  t.columns[0].id = 1, t.columns[0].name = "Item", t.columns[0].totalsRowLabel = "Total";
  t.columns[1].id = 2, t.columns[1].name = "Price", t.columns[1].totalsRowFunction = "custom";
  t.columns[1].calculatedFormula = name + "[[#This Row],[Item]]*2";
  t.columns[1].totalsRowFormula = "SUBTOTAL(109," + name + "[Price])";
  t.style = TableStyleInfo{"TableStyleMedium2", false, false, true, false};
  setString(wb, s, row, col, "Item");
  setString(wb, s, row, col + 1, "Price");
  for (uint32_t r = row + 1; r <= row + 2; ++r) {
    setNumber(wb, s, r, col, r);
    Cell f;
    f.type = CellType::Number;
    f.number = 2.0 * r;
    f.formula = s.addFormula(name + "[[#This Row],[Item]]*2");
    s.put(r, col + 1, f);
  }
  setString(wb, s, row + 3, col, "Total");
  Cell total;
  total.type = CellType::Number;
  total.formula = s.addFormula("SUBTOTAL(109,[Price])");
  s.put(row + 3, col + 1, total);
  return t;
}

std::string formulaAt(const Sheet& s, uint32_t row, uint32_t col) {
  auto c = s.find(row, col);
  const std::string* f = c ? s.formulaOf(*c) : nullptr;
  return f ? *f : std::string("(value)");
}

// A workbook of two sheets: Data holds Table1 and Table2, Sum refers to both.
std::unique_ptr<Workbook> twoTables() {
  auto wb = newWorkbook();
  Sheet& data = *wb->sheets[0];
  data.name = "Data";
  data.tables.push_back(makeTable(*wb, data, "Table1", 0, 0));
  data.tables.push_back(makeTable(*wb, data, "Table2", 0, 3));
  Sheet& sum = wb->addSheet("Sum");
  Cell f;
  f.type = CellType::Number;
  f.formula = sum.addFormula("SUM(Table1[Price])+SUM(table2[Price])");
  sum.put(0, 0, f);
  return wb;
}

TEST(CopySheetTables, ComeAlongAndTakeTheNextFreeNameWithTheFormulasThatUseThem) {
  auto src = twoTables();
  auto dst = newWorkbook();
  for (int round = 0; round < 2; ++round) {
    for (const auto& s : src->sheets) copySheetBefore(*src, *s, *dst, dst->sheets.size() - 1);
  }
  ASSERT_EQ(dst->sheets.size(), 5u);
  const Sheet& first = *dst->sheets[0];
  const Sheet& again = *dst->sheets[2];
  ASSERT_EQ(first.tables.size(), 2u);
  ASSERT_EQ(again.tables.size(), 2u);
  EXPECT_EQ(first.tables[0].displayName, "Table1");
  EXPECT_EQ(first.tables[1].displayName, "Table2");
  // Table2 belongs to the source, so Table1's copy may not take it: both count on past them.
  EXPECT_EQ(again.tables[0].displayName, "Table3");
  EXPECT_EQ(again.tables[0].name, "Table3");
  EXPECT_EQ(again.tables[1].displayName, "Table4");
  EXPECT_EQ(tableRange(again.tables[1]), (Range{0, 3, 3, 4}));
  EXPECT_EQ(again.tables[1].columns[1].calculatedFormula, "Table4[[#This Row],[Item]]*2");
  EXPECT_EQ(again.tables[1].columns[1].totalsRowFormula, "SUBTOTAL(109,Table4[Price])");
  EXPECT_EQ(formulaAt(again, 1, 1), "Table3[[#This Row],[Item]]*2");
  EXPECT_EQ(formulaAt(again, 3, 4), "SUBTOTAL(109,[Price])");
  EXPECT_EQ(formulaAt(*dst->sheets[1], 0, 0), "SUM(Table1[Price])+SUM(Table2[Price])");  // spelt as the table is
  EXPECT_EQ(formulaAt(*dst->sheets[3], 0, 0), "SUM(Table3[Price])+SUM(Table4[Price])");
}

TEST(CopySheetTables, ANameWithoutANumberGetsOne) {
  auto src = newWorkbook();
  src->sheets[0]->tables.push_back(makeTable(*src, *src->sheets[0], "Sales", 2, 2));
  auto dst = newWorkbook();
  for (int round = 0; round < 3; ++round) copySheetBefore(*src, *src->sheets[0], *dst, 0);
  std::vector<std::string> names;
  for (const auto& s : dst->sheets) {
    for (const Table& t : s->tables) names.push_back(t.displayName);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"Sales3", "Sales2", "Sales"}));
}

TEST(CopySheetTables, WithinTheirOwnWorkbookEachCopyGetsANameOfItsOwn) {
  auto wb = newWorkbook();
  wb->sheets[0]->tables.push_back(makeTable(*wb, *wb->sheets[0], "Table1", 0, 0));
  copySheetBefore(*wb, *wb->sheets[0], *wb, 1);
  copySheetBefore(*wb, *wb->sheets[0], *wb, 2);
  ASSERT_EQ(wb->sheets.size(), 3u);
  EXPECT_EQ(wb->sheets[1]->tables.at(0).displayName, "Table2");
  EXPECT_EQ(wb->sheets[2]->tables.at(0).displayName, "Table3");
  EXPECT_EQ(formulaAt(*wb->sheets[2], 1, 1), "Table3[[#This Row],[Item]]*2");
}

TEST(PasteTables, ATableInsideTheBlockMovesWithItAndOneAcrossItsEdgeStaysBehind) {
  auto src = newWorkbook();
  Sheet& s = *src->sheets[0];
  s.tables.push_back(makeTable(*src, s, "Table1", 2, 1));  // B3:C6
  s.tables.push_back(makeTable(*src, s, "Wide", 7, 1));    // B8:C11
  // The used range ends at column C and row 11, but Wide claims a third column beyond it.
  s.tables.back().lastCol = 3;
  Clip clip = copyUsedRange(*src, s);
  ASSERT_EQ(clip.source, (Range{2, 1, 10, 2}));

  auto dst = newWorkbook();
  Sheet& d = *dst->sheets[0];
  paste(clip, *dst, d, 1, 0, PasteKind::All);  // B3 -> A2
  paste(clip, *dst, d, 20, 0, PasteKind::All);  // B3 -> A21
  ASSERT_EQ(d.tables.size(), 2u);
  EXPECT_EQ(d.tables[0].displayName, "Table1");
  EXPECT_EQ(tableRange(d.tables[0]), (Range{1, 0, 4, 1}));
  EXPECT_EQ(d.tables[0].autoFilter->firstRow, 1u);
  EXPECT_EQ(d.tables[1].displayName, "Table2");
  EXPECT_EQ(tableRange(d.tables[1]), (Range{20, 0, 23, 1}));
  EXPECT_EQ(d.tables[1].columns[1].calculatedFormula, "Table2[[#This Row],[Item]]*2");
  EXPECT_EQ(formulaAt(d, 21, 1), "Table2[[#This Row],[Item]]*2");
  EXPECT_EQ(formulaAt(d, 23, 1), "SUBTOTAL(109,[Price])");
  // Wide's cells came, its formulas as values: the table they named is not there.
  EXPECT_EQ(formulaAt(d, 7, 1), "(value)");
  EXPECT_EQ(formulaAt(d, 9, 1), "(value)");
  // Each paste says so, and that formulas kept their values.
  const auto wide = std::count_if(dst->warnings.begin(), dst->warnings.end(), [](const std::string& w) {
    return w.find("table \"Wide\"") != std::string::npos && w.find("came without the table") != std::string::npos;
  });
  EXPECT_EQ(wide, 2);
  EXPECT_EQ(dst->warnings.size(), 3u);
}

TEST(PasteTables, ValuesCarryNoTable) {
  auto src = newWorkbook();
  Sheet& s = *src->sheets[0];
  s.tables.push_back(makeTable(*src, s, "Table1", 0, 0));
  auto dst = newWorkbook();
  paste(copyUsedRange(*src, s), *dst, *dst->sheets[0], 1, 0, PasteKind::Values);
  EXPECT_TRUE(dst->sheets[0]->tables.empty());
  EXPECT_TRUE(dst->warnings.empty());
}

}  // namespace
}  // namespace tw::sheet
