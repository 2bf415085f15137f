// Reads an XLS (BIFF in a compound file) into the model.
#pragma once

#include <memory>
#include <string>

#include "spreadsheet/model.h"

namespace tw::sheet {

// Throws Error naming the file and the reason (damaged, password-protected, unsupported ...).
std::unique_ptr<Workbook> readXls(const std::string& path);

}  // namespace tw::sheet
