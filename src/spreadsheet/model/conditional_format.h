// Conditional formats of a sheet: what a copy or a paste must renumber or move (ranges, formulas,
// differential format indexes) as fields, the rest of each rule as it was read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "spreadsheet/model/range.h"
#include "spreadsheet/model/xml_element.h"

namespace tw::sheet {

struct CfRule {
  // The cfRule element with its other attributes (type, operator, stopIfTrue, text, rank, ...) and
  // its children after the formulas (colorScale, dataBar, iconSet, extLst).
  XmlElement element;
  std::optional<uint32_t> dxf;        // index into Workbook::dxfs
  int64_t priority = 1;
  std::vector<std::string> formulas;  // without "=", relative to the top-left cell of the ranges
  bool operator==(const CfRule&) const = default;
};

struct ConditionalFormat {
  std::vector<Range> ranges;
  bool pivot = false;
  std::vector<CfRule> rules;
  bool operator==(const ConditionalFormat&) const = default;
};

// The cell that relative references in a rule's formulas are relative to: the top-left of the
// topmost range.
std::pair<uint32_t, uint32_t> formulaAnchor(const std::vector<Range>& ranges);

}  // namespace tw::sheet
