/*
 * Refuses every workbook with an Error that names the path given.
 */
#include "spreadsheet/xlsx_reader.h"

namespace tw::sheet {

std::unique_ptr<Workbook> readXlsx(const std::string& path) {
  throw Error("Cannot open \"" + path + "\": reading XLSX files is not supported yet");
}

}  // namespace tw::sheet
