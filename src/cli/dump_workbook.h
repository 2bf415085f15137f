// The workbook as one JSON document, as the corpus checker reads it: every sheet with its state,
// used range, cells holding a value (row, column, type, value, number format, shown text), merged
// ranges and formula texts.
#pragma once

#include <cstdio>

#include "spreadsheet/model/model.h"

namespace tw::cli {

// Returns false when the output could not be written.
bool dumpWorkbook(const sheet::Workbook& wb, std::FILE* out);

}  // namespace tw::cli
