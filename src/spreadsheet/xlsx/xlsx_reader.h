// Reads an XLSX / XLSM / XLTX package into the model.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "spreadsheet/model/model.h"

namespace tw::sheet {

// Throws Error naming the file and the reason (damaged, encrypted, unsupported ...).
std::unique_ptr<Workbook> readXlsx(const std::string& path);

// The same from bytes in memory; `name` stands for the file in messages.
std::unique_ptr<Workbook> readXlsxBytes(std::string_view data, const std::string& name);

}  // namespace tw::sheet
