#include "spreadsheet/xlsx/detail/part_relationships.h"

namespace tw::sheet {

namespace {

constexpr const char* kRelTypes = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

}  // namespace

void writeRelationshipsPart(const PartRelationships& rels, XmlWriter& out) {
  out.raw("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n");
  out.raw("<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">");
  for (size_t i = 0; i < rels.entries.size(); ++i) {
    const PartRelationships::Entry& e = rels.entries[i];
    out.raw("<Relationship Id=\"");
    if (e.id.empty()) {
      out.raw("rId");
      out.uint(i + 1);
    } else {
      out.attr(e.id);
    }
    out.raw("\" Type=\"");
    if (e.type.find("://") == std::string::npos) out.raw(kRelTypes);
    out.raw(e.type);
    out.raw("\" Target=\"");
    out.attr(e.target);
    out.raw(e.external ? "\" TargetMode=\"External\"/>" : "\"/>");
  }
  out.raw("</Relationships>");
}

}  // namespace tw::sheet
