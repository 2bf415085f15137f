// Renders a cell value as a spreadsheet shows it under a number format code.
#pragma once

#include <string>
#include <string_view>

namespace tw::sheet {

// The value as the user sees it under `code` ("General", "0.00", "d-mmm-yy", "[h]:mm" ...);
// `date1904` says from which day the serial counts.
std::string formatNumber(double value, std::string_view code, bool date1904 = false);
// Writes `value` as the format "yyyy-mm-dd" shows it into `out` (10 characters) when it is a whole
// day between 1900 and 9999, the common case that needs none of formatNumber's generality; false
// otherwise, and then formatNumber must be asked.
bool formatIsoDate(double value, bool date1904, char* out);
// Text under the text section of `code` (the "@" part), as a spreadsheet shows a text cell.
std::string formatText(std::string_view text, std::string_view code);
// Whether `code` shows a serial as a date or time.
bool isDateFormat(std::string_view code);
// The code of a built-in format id (0 -> "General", 14 -> "mm-dd-yy" ...); empty when unknown.
std::string builtinFormatCode(int id);

}  // namespace tw::sheet
