// Defined names of a workbook, and the cached values of the other workbooks its formulas refer to.
// Plain structs held by Workbook; what sheet copies and pastes do with them is in sheet_links.h.
#pragma once

#include <cstdint>
#include <string>
#include <set>
#include <string_view>
#include <tuple>
#include <unordered_set>
#include <vector>

#include "spreadsheet/model/cell.h"

namespace tw::sheet {

struct Sheet;

struct DefinedName {
  std::string name;               // "Rate", or a built-in one such as "_xlnm.Print_Area"
  std::string formula;            // without "="
  const Sheet* scope = nullptr;   // the sheet it belongs to; null: the whole workbook
  bool hidden = false;
  std::string comment;
};

// Names compare as the applications compare them: ASCII letters without case.
bool sameDefinedName(std::string_view a, std::string_view b);

// One value another workbook held, as a formula that refers to it last saw it.
struct ExternalValue {
  uint32_t row = 0, col = 0;
  CellType type = CellType::Empty;
  double number = 0;           // Number; Boolean as 0 or 1
  ErrorCode error = ErrorCode::NA;
  std::string text;            // String
};

struct ExternalSheet {
  std::string name;
  std::vector<ExternalValue> values;  // each cell once, in any order (the writer sorts)
  // What is there already, so that many formulas over one area cost one copy of it.
  std::set<std::tuple<uint32_t, uint32_t, uint32_t, uint32_t>> areas;
  std::unordered_set<uint64_t> cells;  // row << 16 | col
};

// Another workbook that formulas refer to as "[n]Sheet!A1", n being its place in Workbook::externalBooks
// counted from 1.
struct ExternalBook {
  std::string path;   // absolute
  std::string given;  // as the workbook that refers to it named it, for a quick match
  std::vector<ExternalSheet> sheets;
};

}  // namespace tw::sheet
