/*
 * Finds a function by scanning the families' tables in the order listed; names match exactly, so
 * callers pass them upper-cased and prefix-free.
 */
#include "spreadsheet/calc/detail/functions.h"

namespace tw::sheet::calc {

Function findFunction(std::string_view upperName) {
  for (auto family : {mathFunctions, logicalFunctions, lookupFunctions, textFunctions, dateFunctions,
                      infoFunctions, statisticsFunctions}) {
    for (const FunctionEntry& e : family()) {
      if (e.name == upperName) return e.function;
    }
  }
  return nullptr;
}

}  // namespace tw::sheet::calc
