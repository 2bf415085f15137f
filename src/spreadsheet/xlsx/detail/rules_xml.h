// Conditional formats, data validation, the sheet's extension list and the differential formats of
// the style part, read from and written to their XML.
#pragma once

#include <functional>
#include <map>
#include <string_view>
#include <vector>

#include "spreadsheet/model/model.h"
#include "spreadsheet/xlsx/detail/xml_stream.h"
#include "spreadsheet/xlsx/detail/xml_writer.h"

namespace tw::sheet {

// Builds an XmlElement from the events of one element and what it holds. Element names arrive without
// their prefix; they get back the one their place implies: inside an ext, x14 (xm for f and sqref),
// except within a dxf, which is of the main namespace. Prefixed attributes and namespace declarations
// are left out: the writer declares what it writes.
class XmlCapture {
 public:
  void begin(std::string_view name, XmlAttrs attrs);
  bool active() const { return !open_.empty(); }
  size_t depth() const { return open_.size(); }
  void start(std::string_view name, XmlAttrs attrs);
  // True when this ends the element begun with begin().
  bool end();
  void text(std::string_view s);
  XmlElement take() { return std::move(root_); }

 private:
  struct Open {
    XmlElement* element;
    bool inExt, inDxf;
  };
  XmlElement root_;
  std::vector<Open> open_;
};

// Reads the worksheet elements conditionalFormatting, dataValidations and extLst into sheet.rules.
class SheetRulesReader {
 public:
  SheetRulesReader(Workbook& wb, Sheet& sheet) : wb_(wb), sheet_(sheet) {}
  // Begins reading `name` when it is one of those; false otherwise.
  bool begin(std::string_view name, XmlAttrs attrs);
  bool active() const { return capture_.active(); }
  void start(std::string_view name, XmlAttrs attrs);
  void end();
  void text(std::string_view s) {
    if (!skipDepth_) capture_.text(s);
  }

 private:
  void conditionalFormat(const XmlElement& e);
  void validations(const XmlElement& e);
  void extensions(const XmlElement& e);
  Workbook& wb_;
  Sheet& sheet_;
  XmlCapture capture_;
  // An ext the engine does not carry is not kept even while it is read: its depth inside, while in one.
  size_t skipDepth_ = 0;
  bool skipped_ = false;
};

// The differential formats of a style part's dxfs element, colours given as RGB through `rgbOf`
// (which reads a colour element's attributes; 0 when automatic).
std::vector<XmlElement> dxfsFromXml(XmlElement dxfs, const std::function<uint32_t(XmlAttrs)>& rgbOf);

// Theme and indexed colours of the sheet's rules (colour scales, data bars, sparklines) as RGB.
void resolveRuleColors(Sheet& sheet, const std::function<uint32_t(XmlAttrs)>& rgbOf);

// The worksheet's conditionalFormatting elements, its dataValidations, its extLst.
void writeConditionalFormats(XmlWriter& out, const Workbook& wb, const Sheet& sheet);
void writeDataValidations(XmlWriter& out, const Sheet& sheet);
void writeSheetExtensions(XmlWriter& out, const Sheet& sheet);
// The style part's dxfs element. `customFormats` (code -> id) are the cell formats' own number
// formats: a differential format's custom number format takes the id of the same code there, or one
// past them all, so that no id stands for two codes.
void writeDxfs(XmlWriter& out, const Workbook& wb, const std::map<std::string_view, int>& customFormats);

}  // namespace tw::sheet
