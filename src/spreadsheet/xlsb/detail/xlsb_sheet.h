// One sheet part of an XLSB package (worksheet, macro sheet or dialog sheet: they share the records
// of cells and layout) read into a model sheet.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "spreadsheet/model/model.h"
#include "spreadsheet/xlsb/detail/xlsb_formula.h"

namespace tw::sheet::biff12 {

struct SheetInputs {
  const std::vector<uint32_t>& strings;   // shared-string item -> pool index
  const std::vector<uint32_t>& xfStyles;  // cell format index -> model style index
  const FormulaContext& formulas;
};

// Reads `part` into `sheet`. A part cut short keeps what came before the cut, with a warning on the
// workbook.
void readSheet(std::string_view part, Workbook& wb, Sheet& sheet, const SheetInputs& in);

}  // namespace tw::sheet::biff12
