#include "spreadsheet/xls_reader.h"

namespace tw::sheet {

std::unique_ptr<Workbook> readXls(const std::string& path) {
  throw Error("Cannot open \"" + path + "\": reading XLS files is not supported yet");
}

}  // namespace tw::sheet
