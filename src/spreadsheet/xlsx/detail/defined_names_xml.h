// Defined names and external books in an XLSX package: <definedNames> of the workbook part on the
// way in, and on the way out with the external link parts that formulas such as [1]Sheet!A1 read.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "spreadsheet/model/model.h"
#include "spreadsheet/xlsx/detail/xml_stream.h"
#include "spreadsheet/xlsx/detail/xml_writer.h"

namespace tw::sheet {

// The <definedName> elements of a workbook part, fed by its reader as they stream in.
class DefinedNamesReader {
 public:
  // Whether the element starting at `depth` (the workbook's children are at 2) is one of ours.
  bool start(std::string_view name, XmlAttrs a, int depth);
  void text(std::string_view s);
  void end(std::string_view name, int depth);
  // Gives the names to `wb`; `sheetOf[i]` is the sheet made for the i-th <sheet> (null: not read).
  void attach(Workbook& wb, const std::vector<Sheet*>& sheetOf);

 private:
  struct Raw {
    DefinedName name;
    long localSheetId = -1;
  };
  bool inNames_ = false, inName_ = false;
  std::vector<Raw> raw_;
};

// <externalReferences> and <definedNames> as the workbook part holds them, after <sheets>; external
// book n has the relationship id "rId" + (firstRelId + n - 1).
void writeWorkbookNames(const Workbook& wb, size_t firstRelId, XmlWriter& out);
// The external link part of book `index` (0-based), and its relationships.
void writeExternalLink(const ExternalBook& book, XmlWriter& out);
void writeExternalLinkRels(const ExternalBook& book, XmlWriter& out);

}  // namespace tw::sheet
