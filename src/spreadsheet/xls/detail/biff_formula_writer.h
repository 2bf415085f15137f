// Formula text (as the model keeps it, without "=") turned into BIFF8 tokens (ptgs), for the XLS
// writer. Where BIFF8 cannot say what the formula says, the caller writes the cached value instead.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tw::sheet::biff {

// What the compiler asks of the workbook being written.
struct FormulaTarget {
  // A sheet's index by its name (as the applications compare names), or -1.
  std::function<int(std::string_view)> sheet;
  // The EXTERNSHEET entry of the sheets first..last of this workbook, added when new.
  std::function<uint16_t(uint16_t first, uint16_t last)> externSheet;
  // The 1-based NAME index of a defined name seen from sheet `sheet` (-1: the workbook's only), or 0.
  std::function<uint16_t(std::string_view name, int sheet)> name;
  int formulaSheet = -1;  // the sheet the formula stands on; -1 for a name's own formula
  uint32_t baseRow = 0, baseCol = 0;  // what a rule's relative references count from
};

enum class FormulaUse : uint8_t {
  Cell,   // a cell's formula: references on its own sheet need no sheet
  Array,  // an array formula: operands are evaluated as arrays
  Name,   // a defined name's formula: every reference names its sheet, commas join areas
  Rule,   // a conditional format's or validation's: relative references count from the base cell
};

struct CompiledFormula {
  std::vector<uint8_t> tokens;
  std::vector<uint8_t> extra;  // array constants' values, after the tokens
};

// The tokens of `formula`, or nothing with `why` saying what BIFF8 lacks or what was not understood.
std::optional<CompiledFormula> compileFormula(std::string_view formula, const FormulaTarget& target, FormulaUse use,
                                              std::string* why);

// The BIFF8 code of a built-in name ("Print_Area" without "_xlnm."), or -1.
int builtinNameCode(std::string_view name);

}  // namespace tw::sheet::biff
