// Which BIFF records stand for things the model does not carry. One line a kind: when the model
// carries a kind, the sheet reader handles its record first and the line here goes.
#pragma once

#include <optional>

#include "spreadsheet/model/left_out.h"
#include "spreadsheet/xls/detail/biff_records.h"

namespace tw::sheet::biff {

// A record of a sheet's substream that the sheet reader passes over.
std::optional<LeftOut> leftOutSheetRecord(const Record& r);

// A record of the workbook globals; `version` is the BIFF version (5 or 8).
std::optional<LeftOut> leftOutGlobalRecord(const Record& r, int version);

}  // namespace tw::sheet::biff
