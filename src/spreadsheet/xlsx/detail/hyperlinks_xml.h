// The <hyperlinks> of a worksheet part: read into Sheet::hyperlinks, written from it.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "spreadsheet/model/model.h"
#include "spreadsheet/xlsx/detail/part_relationships.h"
#include "spreadsheet/xlsx/detail/xml_stream.h"
#include "spreadsheet/xlsx/detail/xml_writer.h"

namespace tw::sheet {

// A hyperlink read whose target is in the sheet's relationships.
struct HyperlinkRel {
  size_t index;  // in Sheet::hyperlinks
  std::string id;
};

// Adds the link of a <hyperlink> element to `sheet`; one whose ref is no range is skipped.
void readHyperlink(XmlAttrs attrs, Sheet& sheet, std::vector<HyperlinkRel>& rels);

// Gives the links of `rels` their targets; `targetOf` returns the target of a relationship id, or
// null when the sheet has none of that id (the link then keeps only its location).
void resolveHyperlinkTargets(Sheet& sheet, const std::vector<HyperlinkRel>& rels,
                             const std::function<const std::string*(std::string_view id)>& targetOf);

// Writes <hyperlinks> when the sheet has any, each target as a new relationship in `rels`.
void writeHyperlinks(const Sheet& sheet, PartRelationships& rels, XmlWriter& out);

}  // namespace tw::sheet
