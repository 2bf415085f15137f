// Which file format a combined workbook is saved in: chosen by the output name's extension alone.
#pragma once

#include <string>

namespace tw::combine {

// The lower-cased extension of the last path element, dot included; empty when it has no dot.
std::string lowerExtension(const std::string& fileName);

// ".csv" -> 6 (comma-separated text), ".xls" -> 1 (XLS), anything else -> 51 (XLSX).
int outputFormatFor(const std::string& fileName);

}  // namespace tw::combine
