// Feeds arbitrary bytes to the CSV reader and holds it to its promises: text written back and read
// again comes out the same, so no field was typed into something that shows differently; and a file
// of those bytes, checked for UTF-8 as it is read in (whole, or in windows of a few bytes cut where
// lines begin), reads as the same bytes given from memory do.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "spreadsheet/csv/csv_reader.h"
#include "spreadsheet/csv/csv_writer.h"

namespace {

void checkRows(const tw::sheet::Sheet& sheet) {
  using namespace tw::sheet;
  for (const Row& row : sheet.rows) {
    uint32_t n = 0, last = 0;
    for (const Cell& c : row.cells()) {
      if (n++ > 0 && last >= c.col) __builtin_trap();  // rows stay sorted
      last = c.col;
    }
    if (n != row.size() || (n > 0 && last != row.lastCol())) __builtin_trap();
  }
}

std::string readAndWrite(std::string_view bytes, char delimiter) {
  using namespace tw::sheet;
  Workbook wb;
  Sheet& sheet = wb.addSheet("fuzz");
  parseCsv(bytes, wb, sheet, "fuzz.csv", delimiter);
  checkRows(sheet);
  return csvText(wb, sheet);
}

// The same bytes as a file; nothing where no file could be made.
std::optional<std::string> readFileAndWrite(std::string_view bytes, const tw::sheet::CsvReadOptions& options) {
  const int fd = ::memfd_create("fuzz.csv", MFD_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::optional<std::string> text;
  if (::write(fd, bytes.data(), bytes.size()) == ssize_t(bytes.size())) {
    tw::sheet::Runtime runtime;
    auto wb = tw::sheet::readCsv("/proc/self/fd/" + std::to_string(fd), runtime, options);
    checkRows(*wb->sheets[0]);
    text = csvText(*wb, *wb->sheets[0]);
  }
  ::close(fd);
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string once;
  try {
    once = readAndWrite(std::string_view(reinterpret_cast<const char*>(data), size), 0);
  } catch (const tw::sheet::Error&) {
    return 0;  // a clear refusal (too many rows or columns) is a fine answer
  }
  // Two inputs in three are read in two halves, through windows of a size the input picks, split where
  // it picks: every window end and every split meets a different kind of byte.
  tw::sheet::CsvReadOptions options;
  options.window = 4 + size % 29;
  options.halvesFrom = size % 3 ? 1 : SIZE_MAX;
  options.split = 0.35 + 0.3 * double(size % 7) / 6;
  if (const auto fromFile = readFileAndWrite(std::string_view(reinterpret_cast<const char*>(data), size), options);
      fromFile && *fromFile != once)
    __builtin_trap();
  if (once.starts_with("\xEF\xBB\xBF")) return 0;  // a text that begins with a BOM character reads as a BOM
  if (readAndWrite(once, ',') != once) __builtin_trap();
  return 0;
}
