// Data validation of a sheet: ranges and formulas as fields, the rest (type, operator, flags,
// messages) as the element's attributes.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "spreadsheet/model/range.h"
#include "spreadsheet/model/xml_element.h"

namespace tw::sheet {

struct DataValidation {
  std::vector<Range> ranges;
  XmlElement element;  // dataValidation with every attribute but sqref, no children
  std::optional<std::string> formula1, formula2;  // without "=", relative as a conditional format's
  bool operator==(const DataValidation&) const = default;
};

}  // namespace tw::sheet
