// Computing the formulas whose results a file does not hold, or holds only as placeholders (a writer
// that asks the application to recalculate on load). Results that the application itself stored are
// never touched.
#pragma once

#include <cstddef>
#include <ctime>

#include "spreadsheet/model/model.h"

namespace tw::sheet {

// Whether `wb` has formulas to compute: it asks for a recalculation, or a formula has no result.
bool needsCalculation(const Workbook& wb);

struct CalcSummary {
  size_t computed = 0;
  size_t notComputed = 0;  // kept their formula, without a value
  size_t circular = 0;     // part of a circular reference: given 0, as the application does
};

// Computes them in the order they depend on each other and stores the results as the cells' values;
// `now` is the moment TODAY and NOW give. What could not be computed, and circular references, are
// said once each in wb.warnings. Clears wb.staleResults when every formula got its value.
CalcSummary calculateFormulas(Workbook& wb, std::time_t now);

// The serial number of a moment, in local time, as NOW gives it.
double serialOfMoment(std::time_t moment, bool date1904);

}  // namespace tw::sheet
