// BIFF formula tokens (ptgs) turned back into formula text, as far as a formula can stay live in
// another workbook. Where a token is not understood the caller keeps the cached value alone.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "spreadsheet/xls/detail/biff_records.h"
#include "spreadsheet/model/model.h"

namespace tw::sheet::biff {

// What the workbook globals say about references beyond the sheet: sheet names, EXTERNSHEET, SUPBOOK.
struct FormulaContext {
  Workbook* book = nullptr;
  int version = 8;
  uint16_t codePage = 1252;             // of BIFF5 string constants
  CodePageDecoder* text = nullptr;      // the file's, for those constants
  std::vector<std::string> sheetNames;  // every BOUNDSHEET, in order
  size_t sheetIndex = 0;
  struct Xti {
    uint16_t supBook;
    int16_t first, last;
  };
  std::vector<Xti> xti;             // BIFF8 EXTERNSHEET
  std::vector<bool> supBookIsSelf;  // BIFF8 SUPBOOK, in order
};

// Feeds one EXTERNSHEET, SUPBOOK or NAME record of the workbook globals into the context.
void addGlobalRecord(FormulaContext& ctx, const Record& r, RecordReader& rr, uint16_t codePage);

struct FormulaCell {
  uint16_t row = 0, col = 0;
  std::span<const uint8_t> tokens;
  std::span<const uint8_t> extra;  // data after the tokens (array constants)
  bool shared = false;             // tokens come from SHRFMLA: relative references count from (row, col)
};

struct SharedFormula {
  uint32_t firstRow = 0, lastRow = 0, firstCol = 0, lastCol = 0;
  std::span<const uint8_t> tokens, extra;
  bool isArray = false;
};

// The formula text without "=", or nothing when a token is not understood or refers to something the
// model does not hold (defined names, other workbooks, add-ins).
std::optional<std::string> formulaText(const FormulaContext& ctx, const FormulaCell& cell);

// The name of a built-in function by its BIFF index; empty when unknown. `argc` is its fixed number of
// arguments, or -1 when it takes a variable number.
std::string_view functionName(uint16_t index, int* argc = nullptr);
// The BIFF index of a function name (upper case), or -1.
int functionIndex(std::string_view name);

}  // namespace tw::sheet::biff
