// The function library, one file a family; each lists what it gives under the names formulas use.
#pragma once

#include <span>
#include <string_view>

#include "spreadsheet/calc/detail/evaluator.h"

namespace tw::sheet::calc {

struct FunctionEntry {
  std::string_view name;  // upper case, without "_xlfn."
  Function function;
};

std::span<const FunctionEntry> mathFunctions();
std::span<const FunctionEntry> logicalFunctions();
std::span<const FunctionEntry> lookupFunctions();
std::span<const FunctionEntry> textFunctions();
std::span<const FunctionEntry> dateFunctions();
std::span<const FunctionEntry> infoFunctions();
std::span<const FunctionEntry> statisticsFunctions();

// Null where the library has no such function.
Function findFunction(std::string_view upperName);

}  // namespace tw::sheet::calc
