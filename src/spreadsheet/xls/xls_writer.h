// Writes the model as an XLS (BIFF8) workbook.
#pragma once

#include <string>

#include "spreadsheet/model/model.h"

namespace tw::sheet {

// Writes `wb` to `path` directly (the caller handles the temporary file and the rename).
// Throws Error when the workbook does not fit the format (rows, columns, styles) before writing.
void writeXls(const Workbook& wb, const std::string& path);

}  // namespace tw::sheet
