// Writes the model as an XLS (BIFF8) workbook.
#pragma once

#include <string>
#include <vector>

#include "spreadsheet/model/model.h"

namespace tw::sheet {

// Writes `wb` to `path` directly (the caller handles the temporary file and the rename).
// Throws Error when the workbook does not fit the format (rows, columns, styles) before writing.
// Returns what the format could not hold and was written otherwise (formulas as their values) or left
// out, one warning each.
std::vector<std::string> writeXls(const Workbook& wb, const std::string& path);

}  // namespace tw::sheet
