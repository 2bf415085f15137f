// Writes one sheet as comma-separated text: what the user sees in each cell, UTF-8, CR LF.
#pragma once

#include <string>

#include "spreadsheet/model.h"

namespace tw::sheet {

// Writes the used range of `sheet` to `path` directly (the caller handles the temporary file).
void writeCsv(const Workbook& wb, const Sheet& sheet, const std::string& path);

// The same text in memory, for tests and fuzzing.
std::string csvText(const Workbook& wb, const Sheet& sheet);

// The text a cell shows under its style's number format.
std::string shownText(const Workbook& wb, const Cell& cell);

}  // namespace tw::sheet
