#include "spreadsheet/xlsx/detail/left_out_xml.h"

#include <cstring>

namespace tw::sheet {

std::optional<LeftOut> leftOutElement(std::string_view name, XmlAttrs) {
  if (name == "control" || name == "oleObject") return LeftOut::Controls;
  if (name == "customSheetView") return LeftOut::SheetView;
  if (name == "legacyDrawingHF") return LeftOut::HeadersFooters;
  if (name == "picture") return LeftOut::Background;
  if (name == "protectedRange") return LeftOut::Protection;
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
