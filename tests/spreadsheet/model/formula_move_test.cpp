#include "spreadsheet/model/formula_move.h"

#include <gtest/gtest.h>

using namespace tw::sheet;

namespace {

struct MoveCase {
  const char* formula;
  int64_t dRow, dCol;
  const char* expected;  // nullptr: the formula cannot stay live
};

}  // namespace

TEST(MoveFormula, ShiftsRelativeReferencesAsASpreadsheetPastes) {
  const MoveCase cases[] = {
      {"A1+B2", 3, 0, "A4+B5"},
      {"$A$1+$A1+A$1", 2, 2, "$A$1+$A3+C$1"},
      {"SUM(A1:B10)*2", 1, 1, "SUM(B2:C11)*2"},
      {"sum(a1)", 0, 1, "sum(B1)"},                                // references come out in upper case
      {"SUM(A:A)+COUNT($B:C)", 5, 1, "SUM(B:B)+COUNT($B:D)"},      // whole columns
      {"SUM(1:1,$2:3)", 2, 9, "SUM(3:3,$2:5)"},                    // whole rows
      {"LOG10(A1)+ATAN2(B1,C1)", 1, 0, "LOG10(A2)+ATAN2(B2,C2)"},  // function names that look like cells
      {"\"A1 and B2\"&A1", 1, 0, "\"A1 and B2\"&A2"},              // strings untouched
      {"\"say \"\"A1\"\"\"&A1", 1, 0, "\"say \"\"A1\"\"\"&A2"},
      {"IF(TRUE,1.5E+3,A1)", 1, 0, "IF(TRUE,1.5E+3,A2)"},  // literals are no names
      {"{1,2;3,4}", 4, 4, "{1,2;3,4}"},
      {"#N/A+A1", 0, 1, "#N/A+B1"},
      {"A1 B1", 1, 0, "A2 B2"},  // intersection keeps its blank
      {"_xlfn.XLOOKUP(A1,B1:B5,C1:C5)", 1, 0, "_xlfn.XLOOKUP(A2,B2:B6,C2:C6)"},
      {"XFD1048576", 0, 0, "XFD1048576"},
      // Off the grid: the reference (or the whole range) becomes #REF!.
      {"A1+B2", -1, 0, "#REF!+B1"},
      {"SUM(A1:A3)", 0, -1, "SUM(#REF!)"},
      {"XFD1+A1048576", 1, 1, "#REF!+#REF!"},
      {"$A$1", -5, -5, "$A$1"},
      // What cannot stay live on its own.
      {"Sheet2!A1", 1, 0, nullptr},
      {"'My sheet'!A1+1", 0, 0, nullptr},
      {"SUM(Sheet1:Sheet3!A1)", 0, 0, nullptr},
      {"[1]Sheet1!A1", 0, 0, nullptr},
      {"SUM(Sales)", 0, 0, nullptr},
      {"Table1[Amount]", 0, 0, nullptr},
      {"A1*Rate", 1, 0, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.formula) + " moved by " + std::to_string(c.dRow) + "," +
                 std::to_string(c.dCol));
    auto got = moveFormula(c.formula, c.dRow, c.dCol);
    if (c.expected) {
      ASSERT_TRUE(got.has_value());
      EXPECT_EQ(*got, c.expected);
    } else {
      EXPECT_FALSE(got.has_value()) << *got;
    }
  }
}

TEST(ShiftFormula, ShiftsReferencesOnOtherSheetsAndKeepsNames) {
  const MoveCase cases[] = {
      {"Other!A1+'Q1 ''24'!B$2", 2, 1, "Other!B3+'Q1 ''24'!C$2"},
      {"SUM(Sales)+A1", 1, 0, "SUM(Sales)+A2"},
      {"AB1!A1", 1, 0, "AB1!A2"},  // a sheet named like a cell
      {"Sheet1!A1", -1, 0, "Sheet1!#REF!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.formula);
    EXPECT_EQ(shiftFormula(c.formula, c.dRow, c.dCol), c.expected);
  }
}

// Structured references follow the tables that come along, under the names those take; a reference
// to any other table, or one without a table name outside a carried table, cannot stay live.
TEST(MoveFormula, StructuredReferencesFollowTheTablesThatComeAlong) {
  TableRenames tables;
  tables.names = {{"Table1", "Table3"}, {"Sales", "Sales"}};
  TableRenames inside = tables;
  inside.unqualified = true;
  struct Case {
    const char* formula;
    const TableRenames* tables;
    const char* expected;
  };
  const Case cases[] = {
      {"SUM(Table1[Amount])+A1", &tables, "SUM(Table3[Amount])+A2"},
      {"table1[[#This Row],[Column3]]", &tables, "Table3[[#This Row],[Column3]]"},  // names ignore case
      {"Table1[[#Totals],[Price]]*2", &tables, "Table3[[#Totals],[Price]]*2"},
      {"COUNTA(Table1)", &tables, "COUNTA(Table3)"},  // the whole data body
      {"Sales[Amount]&\"Table1[x]\"", &tables, "Sales[Amount]&\"Table1[x]\""},
      // An apostrophe escapes a bracket inside a column name: the reference ends at the real one.
      {"SUBTOTAL(109,Table1[Column'[])+A1", &tables, "SUBTOTAL(109,Table3[Column'[])+A2"},
      {"SUBTOTAL(109,[Column']])+B1", &inside, "SUBTOTAL(109,[Column']])+B2"},
      {"[@Price]*[@Count]", &inside, "[@Price]*[@Count]"},
      {"[@Price]*2", &tables, nullptr},  // outside a carried table it means nothing
      {"Other[Amount]", &inside, nullptr},
      {"[1]Sheet1!A1", &inside, nullptr},  // another workbook, not a structured reference
      {"Table1[Amount]+Sheet2!A1", &tables, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.formula);
    auto got = moveFormula(c.formula, 1, 0, *c.tables);
    if (c.expected) {
      ASSERT_TRUE(got.has_value());
      EXPECT_EQ(*got, c.expected);
    } else {
      EXPECT_FALSE(got.has_value()) << *got;
    }
  }
}
