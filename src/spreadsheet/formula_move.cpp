#include "spreadsheet/formula_move.h"

namespace tw::sheet {

// Placeholder until the reference-aware version lands: only an unmoved formula stays live.
std::optional<std::string> moveFormula(std::string_view formula, int64_t dRow, int64_t dCol) {
  if (dRow == 0 && dCol == 0) return std::string(formula);
  return std::nullopt;
}

}  // namespace tw::sheet
