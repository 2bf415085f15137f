// A sheet's data validation as BIFF8 DVAL and DV records, its formulas compiled with the cells'.
#pragma once

#include <string>
#include <vector>

#include "spreadsheet/model/model.h"
#include "spreadsheet/xls/detail/xls_formula_plan.h"
#include "spreadsheet/xls/detail/xls_sheet_settings.h"

namespace tw::sheet::xls {

// The records of sheet `sheet`'s validations; what BIFF8 cannot hold is left out with a warning.
std::vector<SettingsRecord> validationRecords(FormulaPlan& p, const Workbook& wb, size_t sheet,
                                              std::vector<std::string>& warnings);

}  // namespace tw::sheet::xls
