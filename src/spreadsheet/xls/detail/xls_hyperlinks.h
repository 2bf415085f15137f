// A sheet's hyperlinks as BIFF8 HLINK records (a URL moniker for a target, a location inside the
// workbook, the display text) and HLINKTOOLTIP for their tips.
#pragma once

#include <vector>

#include "spreadsheet/model/model.h"
#include "spreadsheet/xls/detail/xls_sheet_settings.h"

namespace tw::sheet::xls {

std::vector<SettingsRecord> hyperlinkRecords(const Sheet& s);

}  // namespace tw::sheet::xls
