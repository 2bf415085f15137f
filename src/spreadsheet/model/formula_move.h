// Formulas that move with their cells.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tw::sheet {

// `formula` (without "=") as it reads after its cell moved by (dRow, dCol): relative references
// shift, "$" parts stay, a reference pushed off the grid becomes #REF!. Nothing when the formula
// cannot stay live on its own (it refers to another sheet or workbook, or to a defined name): the
// caller then keeps the cached value.
std::optional<std::string> moveFormula(std::string_view formula, int64_t dRow, int64_t dCol);

// The same shift within one workbook, where every reference stays meaningful: references on other
// sheets shift too and names stay as they are. For expanding a shared formula to its cells.
std::string shiftFormula(std::string_view formula, int64_t dRow, int64_t dCol);

}  // namespace tw::sheet
