#include "spreadsheet/number_format.h"

#include <cstdio>

namespace tw::sheet {

// Placeholder until the full renderer lands: General only.
std::string formatNumber(double value, std::string_view, bool) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.15g", value);
  return buf;
}
std::string formatText(std::string_view text, std::string_view) { return std::string(text); }
bool isDateFormat(std::string_view) { return false; }
std::string builtinFormatCode(int id) { return id == 0 ? "General" : std::string(); }

}  // namespace tw::sheet
