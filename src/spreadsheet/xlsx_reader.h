// Reads an XLSX / XLSM / XLTX package into the model.
#pragma once

#include <memory>
#include <string>

#include "spreadsheet/model.h"

namespace tw::sheet {

// Throws Error naming the file and the reason (damaged, encrypted, unsupported ...).
std::unique_ptr<Workbook> readXlsx(const std::string& path);

}  // namespace tw::sheet
