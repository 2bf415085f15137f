// The worksheet part of an XLSX package: one sheet's columns, rows, cells and merged ranges.
#pragma once

#include <vector>

#include "spreadsheet/model/model.h"
#include "spreadsheet/xlsx/detail/part_relationships.h"
#include "spreadsheet/xlsx/detail/xml_writer.h"

namespace tw::sheet {

// Writes `sheet`; a cell's text is the shared string of the same index as its pool entry, and its
// style the cell format of the same index as its style. `tooLong` marks the pool entries longer than
// a cell may hold (empty when there are none): a cell that shows one fails the save. `selected`:
// the sheet is the one shown on opening. `links`: what the part refers to, to which its hyperlinks are
// added; null for none. Throws Error with the reason only.
void writeSheetPart(const Workbook& wb, const Sheet& sheet, bool selected, const std::vector<bool>& tooLong,
                    XmlWriter& out, SheetPartLinks* links = nullptr);

// The most characters a cell's text may have.
inline constexpr size_t kMaxCellText = 32767;

}  // namespace tw::sheet
