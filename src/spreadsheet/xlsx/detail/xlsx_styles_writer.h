// The style part of an XLSX package, made from the workbook's style table.
#pragma once

#include "spreadsheet/model/model.h"
#include "spreadsheet/xlsx/detail/xml_writer.h"

namespace tw::sheet {

// Writes the style part: cell format i (the `s` of a cell) is the workbook's style i.
void writeStylesPart(const Workbook& wb, XmlWriter& out);

// The built-in number format id of `code` when it is one that reads the same in every locale, else -1.
int xlsxBuiltinFormatId(std::string_view code);

}  // namespace tw::sheet
