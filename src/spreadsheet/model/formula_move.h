// Formulas that move with their cells.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tw::sheet {

// `formula` (without "=") as it reads after its cell moved by (dRow, dCol): relative references
// shift, "$" parts stay, a reference pushed off the grid becomes #REF!. Nothing when the formula
// cannot stay live on its own (it refers to another sheet or workbook, or to a defined name): the
// caller then keeps the cached value.
std::optional<std::string> moveFormula(std::string_view formula, int64_t dRow, int64_t dCol);

// Tables that come along with moved formulas: each by its name where the formula was (compared
// regardless of case) and the name it has where the formula goes.
struct TableRenames {
  std::vector<std::pair<std::string, std::string>> names;
  // The formula's cell lies inside a table that comes along, so that references without a table
  // name ("[@Price]", "[[#Totals],[Price]]") still mean that table.
  bool unqualified = false;
  const std::string* find(std::string_view from) const;
};
// The same, where references to `tables` stay live, under their new names.
std::optional<std::string> moveFormula(std::string_view formula, int64_t dRow, int64_t dCol,
                                       const TableRenames& tables);

// The same shift within one workbook, where every reference stays meaningful: references on other
// sheets shift too and names stay as they are. For expanding a shared formula to its cells.
std::string shiftFormula(std::string_view formula, int64_t dRow, int64_t dCol);

}  // namespace tw::sheet
