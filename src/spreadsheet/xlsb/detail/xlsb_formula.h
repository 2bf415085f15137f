// BIFF12 formula tokens (the parsed formulas of XLSB cells) turned back into formula text. Where a
// token is not understood, or refers to what the model does not hold (defined names, other
// workbooks, add-ins), the caller keeps the cached value alone.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tw::sheet::biff12 {

// What the workbook part says about references beyond the sheet.
struct FormulaContext {
  std::vector<std::string> sheetNames;  // in the workbook's order
  struct Xti {
    uint32_t supBook;
    int32_t first, last;
  };
  std::vector<Xti> xti;
  std::vector<bool> supBookIsSelf;  // in order
};

struct FormulaTokens {
  std::span<const uint8_t> tokens;
  std::span<const uint8_t> extra;  // data after the tokens (array constants)
};

// The formula text without "=" of the cell at (row, col); relative tokens (of shared formulas) count
// from there.
std::optional<std::string> formulaText(const FormulaContext& ctx, const FormulaTokens& f, uint32_t row,
                                       uint32_t col);

// The row a formula made only of a PtgExp points at (the first row of its shared or array formula).
std::optional<uint32_t> sharedFormulaRow(std::span<const uint8_t> tokens);

}  // namespace tw::sheet::biff12
