// Writes one sheet as comma-separated text: what the user sees in each cell, UTF-8, CR LF.
#pragma once

#include <cstddef>
#include <string>

#include "spreadsheet/model/model.h"

namespace tw::sheet {

// How the rendering is shared out: blocks of rows of about `blockFields` fields each, rendered on
// `threads` workers (0: all on the caller's thread) and written in order. Text goes to the file in
// pieces of about `blockBytes`; a block that grows past that is finished on the caller's thread.
// Blocks stay small, as fresh memory is dear: a page fault costs more than rendering its text.
struct CsvSplit {
  unsigned threads = 0;
  size_t blockFields = size_t(1) << 15;
  size_t blockBytes = size_t(1) << 20;
};
// Workers for a sheet of more than one block.
CsvSplit defaultCsvSplit();

// Writes the used range of `sheet` to `path` directly (the caller handles the temporary file).
void writeCsv(const Workbook& wb, const Sheet& sheet, const std::string& path,
              const CsvSplit& split = defaultCsvSplit());

// The same text in memory, for tests and fuzzing; by default all on the caller's thread.
std::string csvText(const Workbook& wb, const Sheet& sheet, const CsvSplit& split = {});

// The text a cell shows under its style's number format.
std::string shownText(const Workbook& wb, const Cell& cell);

}  // namespace tw::sheet
