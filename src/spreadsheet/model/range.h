// Cell rectangles and their A1 names.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace tw::sheet {

// A rectangle of cells, 0-based and inclusive.
struct Range {
  uint32_t firstRow = 0, firstCol = 0, lastRow = 0, lastCol = 0;
  bool operator==(const Range&) const = default;
};
std::string rangeToA1(const Range& r);  // "A1:B2", or "A1" for one cell
std::string cellToA1(uint32_t row, uint32_t col);
std::string columnLetters(uint32_t col);  // 0 -> "A"
// Parses "B12" / "$B$12" into a 0-based row and column; nothing when it is not a cell address.
std::optional<std::pair<uint32_t, uint32_t>> parseA1(std::string_view address);
std::optional<Range> parseRangeA1(std::string_view ref);

}  // namespace tw::sheet
