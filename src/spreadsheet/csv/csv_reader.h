// Reads comma-separated text as a spreadsheet application opens it: one sheet named after the file.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "spreadsheet/model/model.h"

namespace tw::sheet {

// Throws Error naming the file and the reason.
std::unique_ptr<Workbook> readCsv(const std::string& path);

// A workbook as read, and the rows of its first sheet from row `restAt` (0-based) on, when a large
// file was read in two parts at once and they are not joined yet: they are the first sheet of `rest`,
// numbered from 0. Joining costs a paste, which a caller that copies the whole sheet elsewhere may
// spare by pasting both parts there instead.
struct WorkbookParts {
  std::unique_ptr<Workbook> book;
  std::unique_ptr<Workbook> rest;  // null: the workbook is whole
  uint32_t restAt = 0;
};
// Alone, a file of a few megabytes is read fastest whole into memory; read while other files are, it
// is read through windows too, so that their bytes are not all in memory at once.
enum class ReadBeside { Alone, Others };
WorkbookParts readCsvInParts(const std::string& path, ReadBeside beside = ReadBeside::Alone);
// Pastes `parts.rest` into `sheet` of `wb` where it belongs, and lets it go.
void joinRest(Workbook& wb, Sheet& sheet, WorkbookParts& parts);

// For tests and fuzzing: files of `from` bytes or more are read in windows of `window` bytes (by
// default 8 MB and 1 MB), where there is a second core.
void setCsvReadWindows(size_t from, size_t window);
// For tests and fuzzing: a file read in two is split after `share` of its bytes (0.35 to 0.65); by
// default (nothing) where the last file's halves would have ended together.
void setCsvHalfSplit(std::optional<double> share);

// Lets go of the memory kept for reading the next CSV file, where no more are coming.
void releaseCsvReadBuffer();

// Fills `sheet` of `wb` from the bytes of a CSV file: UTF-8 (with or without BOM), UTF-16 with BOM,
// or Windows-1252 where the bytes are not UTF-8; comma, or semicolon or tab where the file plainly
// uses one of those instead (or `delimiter` when given). `name` names the source in errors.
void parseCsv(std::string_view bytes, Workbook& wb, Sheet& sheet, const std::string& name, char delimiter = 0);

}  // namespace tw::sheet
