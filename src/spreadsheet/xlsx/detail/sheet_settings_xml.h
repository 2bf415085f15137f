// A worksheet's settings (model/sheet_settings.h) as the worksheet part holds them: read from the
// elements around sheetData, written in the places the schema gives them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "spreadsheet/model/left_out.h"
#include "spreadsheet/model/sheet_settings.h"
#include "spreadsheet/xlsx/detail/xml_stream.h"
#include "spreadsheet/xlsx/detail/xml_writer.h"

namespace tw::sheet {

// Reads the settings from the worksheet's elements outside sheetData, which the worksheet reader
// hands it all (the start of sheetData itself excepted); it leaves the others to that reader. Views of
// other windows, custom views (which the worksheet reader records as left out) and extensions are
// passed over. A filter or sort by colour is recorded in `leftOut`.
class SheetSettingsReader {
 public:
  SheetSettingsReader(SheetSettings& settings, LeftOutSet& leftOut) : s_(settings), leftOut_(leftOut) {}
  // True when the element was one of the settings' own.
  bool start(std::string_view name, XmlAttrs attrs);
  void end(std::string_view name);
  void text(std::string_view s);

 private:
  enum class Group : uint8_t {
    None,
    SheetPr,
    Views,
    HeaderFooter,
    RowBreaks,
    ColBreaks,
    IgnoredErrors,
    Kept
  };
  bool startGroup(std::string_view name, XmlAttrs attrs);
  void startInGroup(std::string_view name, XmlAttrs attrs);
  void startView(XmlAttrs attrs);
  void startKept(std::string_view name, XmlAttrs attrs);
  void endKept();

  SheetSettings& s_;
  LeftOutSet& leftOut_;
  uint32_t depth_ = 0;  // of the element last started; the worksheet is 1
  Group group_ = Group::None;
  bool viewRead_ = false, inView_ = false;
  std::string* collect_ = nullptr;  // the header or footer text being read
  std::string collected_;
  // An autofilter or sort state being read, and the path to its element being read.
  std::optional<KeptRangeElement>* keptTarget_ = nullptr;
  KeptElement kept_;
  std::vector<KeptElement*> keptPath_;
  uint32_t skipFrom_ = 0;  // depth of an element passed over with all it holds; 0: none
};

// Each writes its elements, nothing where the settings hold none. The sheet view is written always:
// `selected` marks it as the workbook's shown sheet.
void writeSheetProperties(const SheetSettings& s, XmlWriter& out);
void writeSheetViews(const SheetSettings& s, bool selected, XmlWriter& out);
// The attributes of sheetFormatPr beside the default sizes; hasFormatProperties tells whether there
// are any, for a sheet whose sizes are the defaults.
bool hasFormatProperties(const SheetSettings& s);
void writeFormatProperties(const SheetSettings& s, XmlWriter& out);
// sheetProtection
void writeSheetProtection(const SheetSettings& s, XmlWriter& out);
// autoFilter, sortState
void writeSheetFilter(const SheetSettings& s, XmlWriter& out);
// printOptions, pageMargins, pageSetup, headerFooter, rowBreaks, colBreaks
void writePageSettings(const SheetSettings& s, XmlWriter& out);
// ignoredErrors
void writeIgnoredErrors(const SheetSettings& s, XmlWriter& out);
// The outline attributes of a row element.
void writeRowOutline(const RowOutline& o, XmlWriter& out);

}  // namespace tw::sheet
