// How the text of a CSV field becomes a cell: a number, boolean or date only when the cell shows
// exactly the field's text again, so that nothing is lost on the way back to text.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <unordered_map>

#include "spreadsheet/model/detail/cell_encoding.h"
#include "spreadsheet/model/model.h"

namespace tw::sheet {

class FieldTyper {
 public:
  explicit FieldTyper(Workbook& wb) : wb_(wb) {}
  // Sets the value and style of `cell` and returns true when `field` is a number, boolean or date;
  // false when it stays text (the cell is then left alone).
  bool type(std::string_view field, Cell& cell);
  // Where the last field typed was a number written plainly ("-12.75", "1024"), its decimal form: the
  // cell's number is exactly that. Null otherwise.
  const detail::WrittenDecimal* written() const { return hasWritten_ ? &written_ : nullptr; }

 private:
  static constexpr uint32_t kNoStyle = UINT32_MAX;
  struct FormatSlot {
    uint32_t style = kNoStyle;  // made on first use
    uint32_t checked = 0;  // renderings compared with the field text so far
    bool mismatched = false;
  };
  using Format = std::pair<const std::string, FormatSlot>;
  Format& formatFor(std::string_view code);
  bool accept(double value, Format& format, std::string_view field, Cell& cell);
  bool accept(double value, std::string_view code, std::string_view field, Cell& cell);
  bool typeNumber(std::string_view field, Cell& cell);
  bool typeOtherNumber(std::string_view field, Cell& cell);
  // A number without groups, percent or exponent: fixed decimals where written with trailing zeros,
  // else General where that shows it as written.
  bool acceptPlain(double value, size_t fracDigits, bool intIsZero, size_t fracLeadingZeros, std::string_view field,
                   Cell& cell);
  bool typeDateTime(std::string_view field, Cell& cell);

  Workbook& wb_;
  detail::WrittenDecimal written_;
  bool hasWritten_ = false;
  std::unordered_map<std::string, FormatSlot> formats_;  // nodes stay put: pointers to them hold
  std::array<Format*, 23> fixedFormats_{};  // "0.0", "0.00" ... by decimals
  std::array<Format*, 8> recentFormats_{};
  size_t nextRecent_ = 0;
  std::string code_;  // scratch for the format code of the field at hand
};

}  // namespace tw::sheet
