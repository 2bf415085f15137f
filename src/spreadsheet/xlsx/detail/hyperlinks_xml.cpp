#include "spreadsheet/xlsx/detail/hyperlinks_xml.h"

namespace tw::sheet {

namespace {

void optionalAttr(XmlWriter& out, const char* name, const std::string& value) {
  if (value.empty()) return;
  out.raw(name);
  out.attr(value);
  out.raw("\"");
}

}  // namespace

void readHyperlink(XmlAttrs attrs, Sheet& sheet, std::vector<HyperlinkRel>& rels) {
  const char* ref = attrs.get("ref");
  std::optional<Range> r = ref ? parseRangeA1(ref) : std::nullopt;
  if (!r || r->lastRow >= kMaxRows || r->lastCol >= kMaxCols) return;
  Hyperlink h;
  h.firstRow = r->firstRow;
  h.firstCol = r->firstCol;
  h.lastRow = r->lastRow;
  h.lastCol = r->lastCol;
  if (const char* v = attrs.get("location")) h.location = v;
  if (const char* v = attrs.get("display")) h.display = v;
  if (const char* v = attrs.get("tooltip")) h.tooltip = v;
  if (const char* id = attrs.get("id")) rels.push_back(HyperlinkRel{sheet.hyperlinks.size(), id});
  sheet.hyperlinks.push_back(std::move(h));
}

void resolveHyperlinkTargets(Sheet& sheet, const std::vector<HyperlinkRel>& rels,
                             const std::function<const std::string*(std::string_view id)>& targetOf) {
  for (const HyperlinkRel& r : rels) {
    if (const std::string* t = targetOf(r.id)) sheet.hyperlinks[r.index].target = *t;
  }
  // A link that goes nowhere is nothing a reader could follow.
  std::erase_if(sheet.hyperlinks, [](const Hyperlink& h) { return h.target.empty() && h.location.empty(); });
}

void writeHyperlinks(const Sheet& sheet, PartRelationships& rels, XmlWriter& out) {
  if (sheet.hyperlinks.empty()) return;
  out.raw("<hyperlinks>");
  for (const Hyperlink& h : sheet.hyperlinks) {
    out.raw("<hyperlink ref=\"");
    out.raw(rangeToA1(Range{h.firstRow, h.firstCol, h.lastRow, h.lastCol}));
    out.raw("\"");
    if (!h.target.empty()) {
      out.raw(" r:id=\"");
      out.raw(rels.add("hyperlink", h.target, true));
      out.raw("\"");
    }
    optionalAttr(out, " location=\"", h.location);
    optionalAttr(out, " tooltip=\"", h.tooltip);
    optionalAttr(out, " display=\"", h.display);
    out.raw("/>");
  }
  out.raw("</hyperlinks>");
}

}  // namespace tw::sheet
