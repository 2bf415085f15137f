// Merged ranges as a file gives them, made into what a workbook may hold.
#pragma once

#include <cstddef>

#include "spreadsheet/model/model.h"

namespace tw::sheet {

// Removes each merged range of `sheet` that overlaps one kept before it (ranges taken from the top row
// down): an application refuses or repairs a file whose merges overlap. Returns how many went.
size_t dropOverlappingMerges(Sheet& sheet);
// The same, for a reader: what went is said in the workbook's warnings.
void keepMergesApart(Workbook& wb, Sheet& sheet);

}  // namespace tw::sheet
