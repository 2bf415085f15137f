// Writes the model as an XLSX package of our own making, streaming each part through the zip.
#pragma once

#include <string>

#include "spreadsheet/model/model.h"

namespace tw::sheet {

// Writes `wb` to `path` directly (the caller handles the temporary file and the rename). Formulas are
// written with their cached values. Throws Error naming the file and the reason.
void writeXlsx(const Workbook& wb, const std::string& path);

}  // namespace tw::sheet
