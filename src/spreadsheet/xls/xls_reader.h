// Reads an XLS (BIFF in a compound file) into the model.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "spreadsheet/model/model.h"

namespace tw::sheet {

// Throws Error naming the file and the reason (damaged, password-protected, unsupported ...).
std::unique_ptr<Workbook> readXls(const std::string& path);
// The same from bytes in memory; `path` only names the file in messages and BIFF2-4 sheet names.
std::unique_ptr<Workbook> readXlsBytes(std::span<const uint8_t> bytes, const std::string& path);

}  // namespace tw::sheet
