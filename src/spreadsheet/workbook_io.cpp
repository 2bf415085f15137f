#include "spreadsheet/workbook_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "spreadsheet/calc/recalc.h"
#include "spreadsheet/io/atomic_output.h"
#include "spreadsheet/io/file_kind.h"
#include "spreadsheet/csv/csv_reader.h"
#include "spreadsheet/csv/csv_writer.h"
#include "spreadsheet/xls/xls_reader.h"
#include "spreadsheet/xls/xls_writer.h"
#include "spreadsheet/xlsx/xlsx_reader.h"
#include "spreadsheet/xlsx/xlsx_writer.h"

namespace tw::sheet {

Content sniffContent(const std::string& path) {
  // Without O_NONBLOCK, opening a FIFO waits for a writer that may never come.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) throw Error("Cannot open \"" + path + "\": " + std::strerror(errno));
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    const char* why = notARegularFile(st.st_mode);
    ::close(fd);
    throw Error("Cannot open \"" + path + "\": " + why);
  }
  unsigned char head[8] = {};
  ssize_t n = ::read(fd, head, sizeof head);
  int err = errno;
  ::close(fd);
  if (n < 0) throw Error("Cannot open \"" + path + "\": " + std::strerror(err));
  static constexpr unsigned char kCfb[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  if (n == 8 && std::memcmp(head, kCfb, 8) == 0) return Content::Xls;
  // Excel 2 to 4 saved a bare BIFF stream: it starts with a BOF record (type 0x0009, 0x0209, 0x0409 or
  // 0x0809) of a short length, which no text file does.
  if (n >= 4 && head[0] == 0x09 &&
      (head[1] == 0x00 || head[1] == 0x02 || head[1] == 0x04 || head[1] == 0x08)) {
    unsigned length = head[2] | (unsigned(head[3]) << 8);
    if (length >= 4 && length <= 20) return Content::Xls;
  }
  if (n >= 4 && head[0] == 'P' && head[1] == 'K' &&
      ((head[2] == 3 && head[3] == 4) || (head[2] == 5 && head[3] == 6) || (head[2] == 7 && head[3] == 8)))
    return Content::Zip;
  return Content::Text;
}

std::unique_ptr<Workbook> newWorkbook() {
  auto wb = std::make_unique<Workbook>();
  wb->addSheet("Sheet1");
  return wb;
}

WorkbookParts openWorkbookInParts(const std::string& path, Runtime& runtime) {
  WorkbookParts parts;
  switch (sniffContent(path)) {
    case Content::Zip:
      parts.book = readXlsx(path);
      if (parts.book->format == FileFormat::None) parts.book->format = FileFormat::Xlsx;
      if (needsCalculation(*parts.book)) calculateFormulas(*parts.book, runtime.moment());
      break;
    case Content::Xls:
      parts.book = readXls(path);
      if (parts.book->format == FileFormat::None) parts.book->format = FileFormat::Xls;
      break;
    case Content::Text:
      parts = readCsvInParts(path, runtime);
      break;
  }
  if (parts.book->path.empty()) parts.book->path = path;
  return parts;
}

std::unique_ptr<Workbook> openWorkbook(const std::string& path, Runtime& runtime) {
  WorkbookParts parts = openWorkbookInParts(path, runtime);
  if (parts.rest) joinRest(*parts.book, *parts.book->sheets[0], parts);
  return std::move(parts.book);
}

std::unique_ptr<Workbook> openWorkbook(const std::string& path) {
  Runtime runtime;
  return openWorkbook(path, runtime);
}

std::vector<std::string> saveWorkbook(const Workbook& wb, const std::string& path, int formatCode, size_t activeSheet) {
  if (formatCode != kFormatCsv && formatCode != kFormatXls && formatCode != kFormatXlsx)
    throw Error("Cannot save \"" + path + "\": unknown file format " + std::to_string(formatCode));
  if (formatCode == kFormatCsv && activeSheet >= wb.sheets.size())
    throw Error("Cannot save \"" + path + "\": the workbook has no sheet to save");
  std::vector<std::string> warnings;
  writeAtomically(path, [&](const std::string& temp) {
    switch (formatCode) {
      case kFormatCsv:
        writeCsv(wb, *wb.sheets[activeSheet], temp);
        break;
      case kFormatXls:
        warnings = writeXls(wb, temp);
        break;
      default:
        writeXlsx(wb, temp);
        break;
    }
  });
  return warnings;
}

}  // namespace tw::sheet
