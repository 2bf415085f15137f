// The style part of an XLSX package, made from the workbook's style table.
#pragma once

#include "spreadsheet/model/model.h"
#include "spreadsheet/xlsx/detail/xml_writer.h"

namespace tw::sheet {

// Writes the style part: cell format i (the `s` of a cell) is the workbook's style i.
void writeStylesPart(const Workbook& wb, XmlWriter& out);

// Cell checkboxes: a style shows one through the feature property bags part, which a workbook that
// uses them needs beside its styles.
inline constexpr const char* kFeaturePropertyBagNamespace =
    "http://schemas.microsoft.com/office/spreadsheetml/2022/featurepropertybag";
inline constexpr const char* kFeaturePropertyBagRelType =
    "http://schemas.microsoft.com/office/2022/11/relationships/FeaturePropertyBag";
bool usesCheckboxes(const Workbook& wb);
void writeFeaturePropertyBags(XmlWriter& out);

// The built-in number format id of `code` when it is one that reads the same in every locale, else -1.
int xlsxBuiltinFormatId(std::string_view code);

}  // namespace tw::sheet
