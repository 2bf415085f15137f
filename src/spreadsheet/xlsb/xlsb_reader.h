// Reads an XLSB package (the binary workbook: a zip whose workbook part is workbook.bin) into the
// model, as the XLSX reader reads its XML sibling.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "spreadsheet/io/zip_archive.h"
#include "spreadsheet/model/model.h"

namespace tw::sheet {

// A relationship of a part, its target resolved to the name of a part of the package.
struct PackageRelation {
  std::string id, type, part;  // type: the last segment of the type URI ("worksheet" ...)
  bool external = false;
};

struct XlsbPackage {
  ZipArchive& zip;
  std::string workbookPart;
  // The relationships of a part; the package's own for "".
  std::function<std::vector<PackageRelation>(const std::string& part)> relationsOf;
};

// Throws Error with the reason only; the caller adds the file name.
std::unique_ptr<Workbook> readXlsbPackage(const XlsbPackage& package);

}  // namespace tw::sheet
