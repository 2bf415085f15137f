// Opening and saving workbooks, whatever their format.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "spreadsheet/csv/csv_reader.h"
#include "spreadsheet/model/model.h"

namespace tw::sheet {

// A new workbook with one blank sheet "Sheet1".
std::unique_ptr<Workbook> newWorkbook();

// What a file holds, by its first bytes: a zip package, a compound file or bare BIFF stream (XLS), or
// anything else (text). Throws Error naming the file where it cannot be read.
enum class Content { Zip, Xls, Text };
Content sniffContent(const std::string& path);

// Opens by content, not by name: zip -> XLSX, compound file -> XLS, anything else -> CSV.
// Throws Error naming the file and the reason.
std::unique_ptr<Workbook> openWorkbook(const std::string& path);
std::unique_ptr<Workbook> openWorkbook(const std::string& path, Runtime& runtime);
// The same, possibly with the first sheet's rows in two parts not yet joined (see WorkbookParts).
// `runtime` keeps what reading the next file reuses.
WorkbookParts openWorkbookInParts(const std::string& path, Runtime& runtime);

// Save format codes, as the automation interface numbers them.
inline constexpr int kFormatCsv = 6;
inline constexpr int kFormatXls = 1;
inline constexpr int kFormatXlsx = 51;

// Writes to a temporary file beside `path` and renames it into place only when complete; on failure
// an existing file of that name is left as it was. CSV writes the sheet at `activeSheet`. Returns what
// the format could not hold as the model holds it (an .xls keeps a newer function as its value).
std::vector<std::string> saveWorkbook(const Workbook& wb, const std::string& path, int formatCode, size_t activeSheet = 0);

}  // namespace tw::sheet
