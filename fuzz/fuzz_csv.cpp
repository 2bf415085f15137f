// Feeds arbitrary bytes to the CSV reader and holds it to its promise: text written back and read
// again comes out the same, so no field was typed into something that shows differently.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "spreadsheet/csv_reader.h"
#include "spreadsheet/csv_writer.h"

namespace {

std::string readAndWrite(std::string_view bytes, char delimiter) {
  using namespace tw::sheet;
  Workbook wb;
  Sheet& sheet = wb.addSheet("fuzz");
  parseCsv(bytes, wb, sheet, "fuzz.csv", delimiter);
  for (const Row& row : sheet.rows) {
    uint32_t n = 0, last = 0;
    for (const Cell& c : row.cells()) {
      if (n++ > 0 && last >= c.col) __builtin_trap();  // rows stay sorted
      last = c.col;
    }
    if (n != row.size() || (n > 0 && last != row.lastCol())) __builtin_trap();
  }
  return csvText(wb, sheet);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string once;
  try {
    once = readAndWrite(std::string_view(reinterpret_cast<const char*>(data), size), 0);
  } catch (const tw::sheet::Error&) {
    return 0;  // a clear refusal (too many rows or columns) is a fine answer
  }
  if (once.starts_with("\xEF\xBB\xBF")) return 0;  // a text that begins with a BOM character reads as a BOM
  if (readAndWrite(once, ',') != once) __builtin_trap();
  return 0;
}
