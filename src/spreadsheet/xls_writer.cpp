#include "spreadsheet/xls_writer.h"

namespace tw::sheet {

void writeXls(const Workbook&, const std::string& path) {
  throw Error("Cannot save \"" + path + "\": writing XLS files is not supported yet");
}

}  // namespace tw::sheet
