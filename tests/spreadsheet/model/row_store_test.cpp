#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "spreadsheet/model/model.h"

namespace tw::sheet {
namespace {

template <class SetValue>
Cell cellOf(CellType type, SetValue setValue) {
  Cell c;
  c.type = type;
  setValue(c);
  return c;
}
Cell number(double v, uint32_t style = 0) {
  return cellOf(CellType::Number, [&](Cell& c) {
    c.number = v;
    c.style = style;
  });
}
Cell text(uint32_t index) { return cellOf(CellType::String, [&](Cell& c) { c.text = index; }); }
Cell boolean(bool v) { return cellOf(CellType::Boolean, [&](Cell& c) { c.boolean = v; }); }
Cell error(ErrorCode e) { return cellOf(CellType::Error, [&](Cell& c) { c.error = e; }); }
Cell styledEmpty(uint32_t style) {
  Cell c;
  c.style = style;
  return c;
}
Cell withFormula(Cell c, uint32_t formula, uint8_t flags = 0) {
  c.formula = formula;
  c.flags = flags;
  return c;
}

uint64_t bits(double v) {
  uint64_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

// Everything a cell holds, the number to the bit.
void expectSame(const Cell& got, const Cell& want, const std::string& where) {
  EXPECT_EQ(got.col, want.col) << where;
  ASSERT_EQ(got.type, want.type) << where;
  EXPECT_EQ(got.style, want.style) << where;
  EXPECT_EQ(got.formula, want.formula) << where;
  EXPECT_EQ(got.flags, want.flags) << where;
  switch (want.type) {
    case CellType::Number:
      EXPECT_EQ(bits(got.number), bits(want.number)) << where << " " << want.number;
      break;
    case CellType::String:
      EXPECT_EQ(got.text, want.text) << where;
      break;
    case CellType::Boolean:
      EXPECT_EQ(got.boolean, want.boolean) << where;
      break;
    case CellType::Error:
      EXPECT_EQ(got.error, want.error) << where;
      break;
    case CellType::Empty:
      break;
  }
}

std::vector<Cell> rowOf(const Sheet& s, uint32_t row) {
  std::vector<Cell> out;
  for (const Cell& c : s.cells(row)) out.push_back(c);
  return out;
}

const std::vector<Cell>& valueTable() {
  static const std::vector<Cell> table = [] {
    std::vector<Cell> t;
    // Whole numbers around the varint byte boundaries, and past the range kept as integers.
    for (double v : {0.0,    1.0,     -1.0,    63.0,      64.0,      -64.0,      -65.0,
                     8191.0, 8192.0,  -8193.0, 1048575.0, 1048576.0, 0x1p47 - 1, -(0x1p47 - 1),
                     0x1p47, -0x1p47, 0x1p53,  -0x1p53,   0x1p63,    -0x1p63,    1e19})
      t.push_back(number(v));
    // Values that only exact bits keep.
    for (double v : {-0.0,
                     1e308,
                     -1e308,
                     DBL_MAX,
                     5e-324,
                     DBL_MIN,
                     DBL_MIN / 3,
                     0.1,
                     -0.1,
                     12.99,
                     -3.10,
                     1e-5,
                     45306.5,
                     1.0 / 3,
                     0.1 + 0.2,
                     123456.789012,
                     2199023255551.5,
                     1e15 + 0.5,
                     std::numeric_limits<double>::infinity(),
                     -std::numeric_limits<double>::infinity()})
      t.push_back(number(v));
    t.push_back(number(45306.25, 3));
    t.push_back(number(7, UINT32_MAX));
    for (uint32_t i : {0u, 127u, 128u, 16383u, 16384u, 1u << 21, UINT32_MAX}) t.push_back(text(i));
    t.push_back(boolean(false));
    t.push_back(boolean(true));
    for (ErrorCode e : {ErrorCode::Null, ErrorCode::Div0, ErrorCode::Value, ErrorCode::Ref, ErrorCode::Name,
                        ErrorCode::Num, ErrorCode::NA, ErrorCode::GettingData})
      t.push_back(error(e));
    t.push_back(styledEmpty(1));
    t.push_back(styledEmpty(300));
    t.push_back(withFormula(number(7), 1));
    t.push_back(withFormula(text(5), 300));
    t.push_back(withFormula(number(-0.0, 2), 70000, kCellArrayFormula));
    t.push_back(withFormula(Cell(), 9));  // a formula whose result is nothing
    return t;
  }();
  return table;
}

TEST(RowStore, EveryKindOfValueComesBackExactlyNextToEachOtherAndWithGaps) {
  const auto& table = valueTable();
  ASSERT_LT(table.size() * 200, size_t(kMaxCols));
  Sheet s;
  std::vector<Cell> together, apart;
  for (uint32_t i = 0; i < table.size(); ++i) {
    Cell c = table[i];
    c.col = uint16_t(i);
    together.push_back(c);
    c.col = uint16_t(i + 1 == table.size() ? kMaxCols - 1 : i * 200 + 1 + i % 3);  // the last at XFD
    apart.push_back(c);
  }
  for (const Cell& c : together) s.put(0, c.col, c);
  for (const Cell& c : apart) s.put(5, c.col, c);
  s.setCells(7, apart);

  for (uint32_t row : {0u, 5u, 7u}) {
    const auto& want = row == 0 ? together : apart;
    auto got = rowOf(s, row);
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) expectSame(got[i], want[i], "row " + std::to_string(row));
    EXPECT_EQ(s.rows[row].size(), want.size());
    EXPECT_EQ(s.rows[row].firstCol(), want.front().col);
    EXPECT_EQ(s.rows[row].lastCol(), want.back().col);
    for (const Cell& c : want) {
      auto found = s.find(row, c.col);
      ASSERT_TRUE(found) << c.col;
      expectSame(*found, c, "find");
    }
  }
  EXPECT_FALSE(s.find(5, 0));
  EXPECT_FALSE(s.find(5, 2));
  EXPECT_FALSE(s.find(1, 0));
  EXPECT_EQ(s.cellCount(), 3 * table.size());
  Cell nan = number(std::nan(""));
  s.put(9, 0, nan);
  EXPECT_TRUE(std::isnan(s.find(9, 0)->number));
}

TEST(RowStore, PutsOutOfOrderAndAgainKeepTheRowSortedWithOneCellPerColumn) {
  Sheet s;
  for (uint32_t col : {5u, 2u, 9u, 0u, 16383u, 7u}) s.put(3, col, number(col));
  s.put(3, 2, text(4));            // replaces a cell in the middle
  s.put(3, 16383, boolean(true));  // and the last one
  s.put(3, 0, styledEmpty(2));
  auto row = rowOf(s, 3);
  std::vector<uint32_t> cols;
  for (const Cell& c : row) cols.push_back(c.col);
  EXPECT_EQ(cols, (std::vector<uint32_t>{0, 2, 5, 7, 9, 16383}));
  expectSame(
      row[0],
      [] {
        Cell c = styledEmpty(2);
        return c;
      }(),
      "A4");
  EXPECT_EQ(row[1].type, CellType::String);
  EXPECT_EQ(row[2].number, 5);
  EXPECT_EQ(row[5].type, CellType::Boolean);
  EXPECT_EQ(s.rows[3].size(), 6u);
  EXPECT_EQ(s.cellCount(), 6u);
  EXPECT_THROW(s.put(0, kMaxCols, number(1)), Error);
  EXPECT_THROW(s.put(kMaxRows, 0, number(1)), Error);
  std::vector<Cell> unsorted = {number(1), number(2)};
  unsorted[0].col = 16383;
  EXPECT_THROW(s.setCells(4, unsorted), Error);
  EXPECT_EQ(s.cellCount(), 6u);
}

TEST(RowStore, RowsChangedAfterLaterRowsWereWrittenLeaveTheOthersIntact) {
  Sheet s;
  auto value = [](uint32_t r, uint32_t c) { return double(r) * 1000 + c + 0.5; };
  for (uint32_t r = 0; r < 300; ++r)
    for (uint32_t c = 0; c < 8; ++c) s.put(r, c, number(value(r, c)));
  s.put(10, 3, text(1));      // rewritten in the middle
  s.put(10, 20, number(-1));  // appended, though row 10 is no longer the last written
  s.put(50, 8, number(-2));
  s.setCells(60, {});         // emptied
  s.put(299, 8, number(-3));  // the last row grows where it is
  for (uint32_t r = 0; r < 300; ++r) {
    auto row = rowOf(s, r);
    if (r == 60) {
      EXPECT_TRUE(row.empty());
      continue;
    }
    const size_t extra = (r == 10 || r == 50 || r == 299) ? 1 : 0;
    ASSERT_EQ(row.size(), 8 + extra) << r;
    for (uint32_t c = 0; c < 8; ++c) {
      if (r == 10 && c == 3) {
        EXPECT_EQ(row[c].type, CellType::String);
      } else {
        EXPECT_EQ(row[c].number, value(r, c)) << r << "," << c;
      }
    }
  }
  EXPECT_EQ(s.find(10, 20)->number, -1);
  EXPECT_EQ(s.cellCount(), 300 * 8 + 3 - 8);
}

TEST(RowStore, ManyRewritesKeepContentAndDoNotPileUpBytes) {
  Sheet s;
  constexpr uint32_t kRows = 500, kCols = 200;
  for (uint32_t r = 0; r < kRows; ++r)
    for (uint32_t c = 1; c <= kCols; ++c) s.put(r, c, number(r + c));
  const size_t bytes = s.rows.storedBytes();
  for (uint32_t pass = 0; pass < 30; ++pass)
    for (uint32_t r = 0; r < kRows; ++r) s.put(r, 0, number(pass));  // before the first cell: a rewrite
  for (uint32_t r = 0; r < kRows; ++r) {
    auto row = rowOf(s, r);
    ASSERT_EQ(row.size(), kCols + 1);
    EXPECT_EQ(row[0].number, 29);
    for (uint32_t c = 1; c <= kCols; ++c) ASSERT_EQ(row[c].number, r + c);
  }
  EXPECT_LT(s.rows.storedBytes(), bytes + kRows * 4);
  EXPECT_LT(s.rows.allocatedBytes(), 4 * bytes + (size_t(8) << 20));  // unused bytes get reclaimed
}

TEST(RowStore, ACopyStandsOnItsOwn) {
  Sheet s;
  for (uint32_t r = 0; r < 5000; ++r) s.put(r, r % 7, number(r));
  s.rows[3].height = 30;
  s.rows[4].hidden = true;
  Sheet copy = s;
  s.put(2, 0, text(1));
  s.put(4999, 100, number(1));
  s = Sheet();
  EXPECT_EQ(copy.cellCount(), 5000u);
  EXPECT_EQ(copy.rows[3].height, 30);
  EXPECT_TRUE(copy.rows[4].hidden);
  for (uint32_t r = 0; r < 5000; ++r) {
    auto row = rowOf(copy, r);
    ASSERT_EQ(row.size(), 1u);
    EXPECT_EQ(row[0].col, r % 7);
    EXPECT_EQ(row[0].number, r);
  }
  copy.put(4999, 9, number(2));  // the copy takes more cells
  EXPECT_EQ(copy.find(4999, 9)->number, 2);
}

TEST(RowStore, TypicalCellsTakeAFewBytes) {
  Sheet s;
  for (uint32_t r = 0; r < 20000; ++r) {
    s.put(r, 0, number(r + 1));                     // an id
    s.put(r, 1, number(double(r % 2001) - 1000));   // a small integer
    s.put(r, 2, number(double(r % 100000) / 100));  // a price
    s.put(r, 3, text(r % 5000));                    // a text
    s.put(r, 4, number(45000 + r % 3000, 3));       // a date
    s.put(r, 5, boolean(r & 1));
  }
  EXPECT_LE(double(s.rows.storedBytes()) / double(s.cellCount()), 4.0);
}

}  // namespace
}  // namespace tw::sheet
