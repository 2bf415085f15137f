// Renders a cell value as a spreadsheet shows it under a number format code.
#pragma once

#include <string>
#include <string_view>

namespace tw::sheet {

// The value as the user sees it under `code` ("General", "0.00", "d-mmm-yy", "[h]:mm" ...);
// `date1904` says from which day the serial counts.
std::string formatNumber(double value, std::string_view code, bool date1904 = false);
// Text under the text section of `code` (the "@" part), as a spreadsheet shows a text cell.
std::string formatText(std::string_view text, std::string_view code);
// Whether `code` shows a serial as a date or time.
bool isDateFormat(std::string_view code);
// The code of a built-in format id (0 -> "General", 14 -> "mm-dd-yy" ...); empty when unknown.
std::string builtinFormatCode(int id);

}  // namespace tw::sheet
