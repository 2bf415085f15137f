#include "spreadsheet/xlsx/detail/left_out_xml.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace tw::sheet {
namespace {

bool truthy(const char* v) { return v && (std::strcmp(v, "1") == 0 || std::strcmp(v, "true") == 0); }
bool falsy(const char* v) { return v && (std::strcmp(v, "0") == 0 || std::strcmp(v, "false") == 0); }
bool differs(const char* v, const char* dflt) { return v && std::strcmp(v, dflt) != 0; }

// Every file has a view; only what changes how it shows counts.
bool viewChanged(XmlAttrs a) {
  const char* topLeft = a.get("topLeftCell");
  return differs(a.get("view"), "normal") || differs(a.get("zoomScale"), "100") || falsy(a.get("showGridLines")) ||
         falsy(a.get("showRowColHeaders")) || falsy(a.get("showZeros")) || truthy(a.get("rightToLeft")) ||
         truthy(a.get("showFormulas")) || falsy(a.get("showOutlineSymbols")) || falsy(a.get("showRuler")) ||
         falsy(a.get("showWhiteSpace")) || falsy(a.get("defaultGridColor")) || truthy(a.get("windowProtection")) ||
         truthy(a.get("zoomToFit")) || (topLeft && std::strcmp(topLeft, "A1") != 0);
}

bool marginsChanged(XmlAttrs a) {
  static constexpr std::pair<const char*, double> kDefaults[] = {{"left", 0.7},   {"right", 0.7},  {"top", 0.75},
                                                                 {"bottom", 0.75}, {"header", 0.3}, {"footer", 0.3}};
  for (const auto& [name, dflt] : kDefaults) {
    const char* v = a.get(name);
    if (v && std::fabs(std::strtod(v, nullptr) - dflt) > 0.005) return true;
  }
  return false;
}

bool pageSetupChanged(XmlAttrs a) {
  return (differs(a.get("orientation"), "portrait") && differs(a.get("orientation"), "default")) ||
         differs(a.get("paperSize"), "1") || differs(a.get("scale"), "100") || truthy(a.get("useFirstPageNumber")) ||
         differs(a.get("pageOrder"), "downThenOver") || truthy(a.get("blackAndWhite")) || truthy(a.get("draft")) ||
         differs(a.get("cellComments"), "none") || differs(a.get("errors"), "displayed");
}

bool printOptionsSet(XmlAttrs a) {
  return truthy(a.get("gridLines")) || truthy(a.get("headings")) || truthy(a.get("horizontalCentered")) ||
         truthy(a.get("verticalCentered"));
}

bool headerFooterChanged(XmlAttrs a) {
  return truthy(a.get("differentFirst")) || truthy(a.get("differentOddEven")) || falsy(a.get("scaleWithDoc")) ||
         falsy(a.get("alignWithMargins"));
}

}  // namespace

std::optional<LeftOut> leftOutElement(std::string_view name, XmlAttrs a) {
  if (name == "tablePart") return LeftOut::Tables;
  if (name == "control" || name == "oleObject") return LeftOut::Controls;
  if (name == "autoFilter" || name == "sortState") return LeftOut::Autofilter;
  if (name == "sheetView" && viewChanged(a)) return LeftOut::SheetView;
  if (name == "customSheetView") return LeftOut::SheetView;
  if (name == "selection" && differs(a.get("activeCell"), "A1")) return LeftOut::SheetView;
  if (name == "pane") return LeftOut::Panes;
  if (name == "pageMargins" && marginsChanged(a)) return LeftOut::PrintSetup;
  if (name == "pageSetup" && pageSetupChanged(a)) return LeftOut::PrintSetup;
  if (name == "printOptions" && printOptionsSet(a)) return LeftOut::PrintSetup;
  if (name == "pageSetUpPr" && truthy(a.get("fitToPage"))) return LeftOut::PrintSetup;
  if (name == "rowBreaks" || name == "colBreaks") return LeftOut::PrintSetup;
  if (name == "oddHeader" || name == "oddFooter" || name == "evenHeader" || name == "evenFooter" ||
      name == "firstHeader" || name == "firstFooter" || name == "legacyDrawingHF")
    return LeftOut::HeadersFooters;
  if (name == "headerFooter" && headerFooterChanged(a)) return LeftOut::HeadersFooters;
  if (name == "picture") return LeftOut::Background;
  if ((name == "sheetProtection" && truthy(a.get("sheet"))) || name == "protectedRange") return LeftOut::Protection;
  if (name == "tabColor") return LeftOut::TabColour;
  if (name == "ignoredError") return LeftOut::IgnoredErrors;
  return std::nullopt;
}

std::optional<LeftOut> leftOutRelationship(std::string_view type) {
  if (type == "vbaProject") return LeftOut::VbaProject;
  if (type == "externalLink") return LeftOut::ExternalLinks;
  return std::nullopt;
}

void DrawingKinds::start(std::string_view name, XmlAttrs) {
  if (name == "pic") found.add(LeftOut::Pictures);
  else if (name == "graphicFrame") found.add(LeftOut::Charts);
  else if (name == "sp" || name == "cxnSp") found.add(LeftOut::Shapes);
  else if (name == "hlinkClick") found.add(LeftOut::Hyperlinks);
}

void VmlKinds::feed(std::string_view chunk) {
  static constexpr std::string_view kKey = "ObjectType=\"";
  std::string text = carry_;
  text.append(chunk);
  for (size_t at = text.find(kKey); at != std::string::npos; at = text.find(kKey, at + 1)) {
    if (text.compare(at + kKey.size(), 5, "Note\"") != 0 && at + kKey.size() + 5 <= text.size()) {
      found.add(LeftOut::Controls);
    }
  }
  // A key cut by the chunk's end is seen whole with the next one.
  const size_t keep = kKey.size() + 5;
  carry_ = text.size() > keep ? text.substr(text.size() - keep) : text;
}

}  // namespace tw::sheet
