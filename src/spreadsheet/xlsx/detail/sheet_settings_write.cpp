/*
 * Turns a sheet's settings into the worksheet XML around the cell data, appending straight to an
 * XmlWriter. Simple attributes come from field tables that pair an XML name with a member pointer:
 * writeFields walks a table and writeFrom decides, by the kind of list, whether a value is worth
 * writing. Values that need a conversion or a condition are written by hand around those calls.
 * The functions share no state, so the order of calls is the order in the file, and the caller
 * must follow the schema's order. Some write whole elements, while writeFormatProperties and
 * writeRowOutline add attributes to a tag the caller has left open.
 */
#include <cstdio>

#include "spreadsheet/model/model.h"
#include "spreadsheet/xlsx/detail/sheet_settings_fields.h"
#include "spreadsheet/xlsx/detail/sheet_settings_xml.h"

namespace tw::sheet {

namespace {

using namespace settings_xml;

// Leaves the value's quote open: the caller writes the value and then the closing quote. The name
// goes out unescaped, so it must already be a valid XML name.
void attrName(XmlWriter& out, std::string_view name) {
  out.raw(" ");
  out.raw(name);
  out.raw("=\"");
}

void textAttr(XmlWriter& out, std::string_view name, std::string_view value) {
  attrName(out, name);
  out.attr(value);
  out.raw("\"");
}

void numberAttr(XmlWriter& out, std::string_view name, uint64_t value) {
  attrName(out, name);
  out.uint(value);
  out.raw("\"");
}

void decimalAttr(XmlWriter& out, std::string_view name, double value) {
  attrName(out, name);
  out.number(value);
  out.raw("\"");
}

// The attributes of `v` that differ from the format's defaults, which the structs' defaults are.
template <class T, size_t N>
void writeFrom(const Flag<T> (&list)[N], const T& v, XmlWriter& out) {
  // A value equal to this default is left out and a reader fills in the format's own default, so
  // changing a default in the struct without the format agreeing would change what a saved file
  // means.
  static const T defaults{};
  for (const auto& [n, m] : list)
    if (v.*m != defaults.*m) textAttr(out, n, v.*m ? "1" : "0");
}

template <class T, size_t N>
void writeFrom(const Number<T> (&list)[N], const T& v, XmlWriter& out) {
  static const T defaults{};
  for (const auto& [n, m] : list)
    if (v.*m != defaults.*m) numberAttr(out, n, v.*m);
}

// Presence decides here, not the value: an optional that holds 0 is written as "0", and an empty
// one leaves the attribute out.
template <class T, size_t N>
void writeFrom(const OptionalNumber<T> (&list)[N], const T& v, XmlWriter& out) {
  for (const auto& [n, m] : list)
    if (v.*m) numberAttr(out, n, *(v.*m));
}

template <class T, size_t N>
void writeFrom(const Decimal<T> (&list)[N], const T& v, XmlWriter& out) {
  static const T defaults{};
  for (const auto& [n, m] : list)
    if (v.*m != defaults.*m) decimalAttr(out, n, v.*m);
}

template <class T, size_t N>
void writeFrom(const Text<T> (&list)[N], const T& v, XmlWriter& out) {
  for (const auto& [n, m] : list)
    if (!(v.*m).empty()) textAttr(out, n, v.*m);
}

// Unpacks a tuple of lists and calls writeFrom once for each, left to right, so attributes appear
// in the order of the tables. The element type of each array picks the overload; a new kind of
// field needs a new overload above.
template <class T, class Fields>
void writeFields(const Fields& fields, const T& v, XmlWriter& out) {
  std::apply([&](const auto&... list) { (writeFrom(list, v, out), ...); }, fields);
}

// Joins the ranges with single spaces, the form sqref takes: two areas give "A1:B2 D4:E5". No
// areas give an empty string.
std::string areasText(const std::vector<Range>& areas) {
  std::string s;
  for (const Range& a : areas) {
    if (!s.empty()) s += ' ';
    s += rangeToA1(a);
  }
  return s;
}

const char* cornerName(PaneCorner c) {
  switch (c) {
    case PaneCorner::TopRight:
      return "topRight";
    case PaneCorner::BottomLeft:
      return "bottomLeft";
    case PaneCorner::BottomRight:
      return "bottomRight";
    // TopLeft shares the final return, which also answers for a value outside the enum. With no
    // default label, a compiler can still warn about a corner added later.
    case PaneCorner::TopLeft:
      break;
  }
  return "topLeft";
}

void writeColor(const char* element, const SheetColor& c, XmlWriter& out) {
  out.raw("<");
  out.raw(element);
  switch (c.kind) {
    case SheetColor::Kind::Auto:
      out.raw(" auto=\"1\"");
      break;
    case SheetColor::Kind::Rgb: {
      // Eight digits and the terminating null. The padding keeps the leading zeros: 0xFF8000
      // becomes "00FF8000".
      char hex[9];
      std::snprintf(hex, sizeof hex, "%08X", unsigned(c.value));
      textAttr(out, "rgb", hex);
      break;
    }
    case SheetColor::Kind::Indexed:
      numberAttr(out, "indexed", c.value);
      break;
    case SheetColor::Kind::Theme:
      numberAttr(out, "theme", c.value);
      break;
  }
  if (c.tint != 0) decimalAttr(out, "tint", c.tint);
  out.raw("/>");
}

void writePane(const Pane& p, XmlWriter& out) {
  out.raw("<pane");
  writeFields(kPaneFields, p, out);
  if (p.topLeft) textAttr(out, "topLeftCell", cellToA1(p.topLeft->row, p.topLeft->col));
  // The top left pane and the split state are the format's defaults, so both are left out when
  // they apply.
  if (p.active != PaneCorner::TopLeft) textAttr(out, "activePane", cornerName(p.active));
  if (p.state != Pane::State::Split)
    textAttr(out, "state", p.state == Pane::State::Frozen ? "frozen" : "frozenSplit");
  out.raw("/>");
}

void writeSelection(const Selection& s, XmlWriter& out) {
  out.raw("<selection");
  if (s.pane != PaneCorner::TopLeft) textAttr(out, "pane", cornerName(s.pane));
  if (s.active) textAttr(out, "activeCell", cellToA1(s.active->row, s.active->col));
  writeFields(kSelectionFields, s, out);
  if (!s.areas.empty()) textAttr(out, "sqref", areasText(s.areas));
  out.raw("/>");
}

// Writes the element and, by recursion, all it holds. Its text goes ahead of its children, since
// the struct holds one text for the element and not where it stood between them.
void writeKept(const KeptElement& e, XmlWriter& out) {
  out.raw("<");
  out.raw(e.name);
  for (const AttributeText& a : e.attributes) textAttr(out, a.name, a.value);
  if (e.children.empty() && e.text.empty()) {
    out.raw("/>");
    return;
  }
  out.raw(">");
  out.text(e.text);
  for (const KeptElement& c : e.children) writeKept(c, out);
  out.raw("</");
  out.raw(e.name);
  out.raw(">");
}

// The range is kept apart from the other attributes and turned back into text here. `k.attributes`
// must not hold a "ref" of its own, since XML forbids the same attribute twice.
void writeKeptRange(const char* element, const KeptRangeElement& k, XmlWriter& out) {
  KeptElement e{element, {{"ref", rangeToA1(k.ref)}}, {}, k.children};
  e.attributes.insert(e.attributes.end(), k.attributes.begin(), k.attributes.end());
  writeKept(e, out);
}

void writeBreaks(const char* element, const std::vector<PageBreak>& breaks, XmlWriter& out) {
  if (breaks.empty()) return;
  size_t manual = 0;
  // Each manual break adds one: three breaks of which two are manual give count="3" and
  // manualBreakCount="2".
  for (const PageBreak& b : breaks) manual += b.manual;
  out.raw("<");
  out.raw(element);
  numberAttr(out, "count", breaks.size());
  numberAttr(out, "manualBreakCount", manual);
  out.raw(">");
  for (const PageBreak& b : breaks) {
    out.raw("<brk");
    writeFields(kBreakFields, b, out);
    out.raw("/>");
  }
  out.raw("</");
  out.raw(element);
  out.raw(">");
}

void writeHeaderFooter(const HeaderFooter& h, XmlWriter& out) {
  out.raw("<headerFooter");
  writeFields(kHeaderFields, h, out);
  out.raw(">");
  // The texts are child elements, in the order of kHeaderTexts, which has to be the schema's
  // sequence. Empty ones are skipped, but the headerFooter element itself is written even when all
  // are empty.
  for (const auto& [n, m] : kHeaderTexts) {
    if ((h.*m).empty()) continue;
    out.raw("<");
    out.raw(n);
    out.raw(">");
    out.text(h.*m);
    out.raw("</");
    out.raw(n);
    out.raw(">");
  }
  out.raw("</headerFooter>");
}

}  // namespace

void writeSheetProperties(const SheetSettings& s, XmlWriter& out) {
  // The pageSetUpPr child holds just these two flags, so it is needed when either leaves its
  // default: fitToPage off, autoPageBreaks on.
  const bool pageProps = s.fitToPage || !s.autoPageBreaks;
  const bool children = s.tabColor || s.outline || pageProps;
  if (!children && !s.filterMode && s.sheetProperties.empty()) return;
  out.raw("<sheetPr");
  // These go out as they were kept. A filterMode among them would clash with the one written next.
  for (const AttributeText& a : s.sheetProperties) textAttr(out, a.name, a.value);
  if (s.filterMode) out.raw(" filterMode=\"1\"");
  if (!children) {
    out.raw("/>");
    return;
  }
  out.raw(">");
  // The schema fixes the order of the children: tabColor, outlinePr, pageSetUpPr.
  if (s.tabColor) writeColor("tabColor", *s.tabColor, out);
  if (s.outline) {
    out.raw("<outlinePr");
    writeFields(kOutlineFields, *s.outline, out);
    out.raw("/>");
  }
  if (pageProps) {
    out.raw("<pageSetUpPr");
    if (!s.autoPageBreaks) out.raw(" autoPageBreaks=\"0\"");
    if (s.fitToPage) out.raw(" fitToPage=\"1\"");
    out.raw("/>");
  }
  out.raw("</sheetPr>");
}

void writeSheetViews(const SheetSettings& s, bool selected, XmlWriter& out) {
  out.raw(selected ? "<sheetViews><sheetView tabSelected=\"1\"" : "<sheetViews><sheetView");
  if (!s.view) {
    // workbookViewId is a required attribute, so it is written even for a sheet with no view
    // settings; 0 is the first workbook view.
    out.raw(" workbookViewId=\"0\"/></sheetViews>");
    return;
  }
  const SheetView& v = *s.view;
  writeFields(kViewFields, v, out);
  if (v.kind != SheetView::Kind::Normal)
    textAttr(out, "view", v.kind == SheetView::Kind::PageLayout ? "pageLayout" : "pageBreakPreview");
  if (v.topLeft) textAttr(out, "topLeftCell", cellToA1(v.topLeft->row, v.topLeft->col));
  out.raw(" workbookViewId=\"0\"");
  if (!v.pane && v.selections.empty()) {
    out.raw("/></sheetViews>");
    return;
  }
  out.raw(">");
  // The pane has to come before the selections.
  if (v.pane) writePane(*v.pane, out);
  for (const Selection& sel : v.selections) writeSelection(sel, out);
  out.raw("</sheetView></sheetViews>");
}

// Tests the same fields that writeFormatProperties writes. A field added to one must be added to
// the other, or a sheet with default sizes would lose it. baseColWidth counts as soon as it is
// present, even at 0, but an outline level of 0 does not.
bool hasFormatProperties(const SheetSettings& s) {
  return s.zeroHeight || s.thickTop || s.thickBottom || s.outlineLevelRow || s.outlineLevelCol ||
         s.baseColWidth;
}

void writeFormatProperties(const SheetSettings& s, XmlWriter& out) {
  if (s.baseColWidth) numberAttr(out, "baseColWidth", *s.baseColWidth);
  if (s.zeroHeight) out.raw(" zeroHeight=\"1\"");
  if (s.thickTop) out.raw(" thickTop=\"1\"");
  if (s.thickBottom) out.raw(" thickBottom=\"1\"");
  if (s.outlineLevelRow) numberAttr(out, "outlineLevelRow", s.outlineLevelRow);
  if (s.outlineLevelCol) numberAttr(out, "outlineLevelCol", s.outlineLevelCol);
}

void writeSheetProtection(const SheetSettings& s, XmlWriter& out) {
  if (!s.protection) return;
  out.raw("<sheetProtection");
  writeFields(kProtectionFields, *s.protection, out);
  out.raw("/>");
}

void writeSheetFilter(const SheetSettings& s, XmlWriter& out) {
  if (s.autoFilter) writeKeptRange("autoFilter", *s.autoFilter, out);
  if (s.sortState) writeKeptRange("sortState", *s.sortState, out);
}

void writePageSettings(const SheetSettings& s, XmlWriter& out) {
  if (s.printOptions) {
    out.raw("<printOptions");
    writeFields(kPrintFields, *s.printOptions, out);
    out.raw("/>");
  }
  if (s.margins) {
    // Walks the list directly because writeFields would drop a margin that equals its default.
    out.raw("<pageMargins");
    // Every margin is required.
    for (const auto& [n, m] : kMarginDecimals) decimalAttr(out, n, (*s.margins).*m);
    out.raw("/>");
  }
  if (s.pageSetup) {
    // Without the printer settings part the file had: its printer's own settings are not carried.
    out.raw("<pageSetup");
    writeFields(kPageFields, *s.pageSetup, out);
    out.raw("/>");
  }
  if (s.headerFooter) writeHeaderFooter(*s.headerFooter, out);
  writeBreaks("rowBreaks", s.rowBreaks, out);
  writeBreaks("colBreaks", s.colBreaks, out);
}

void writeIgnoredErrors(const SheetSettings& s, XmlWriter& out) {
  if (s.ignoredErrors.empty()) return;
  out.raw("<ignoredErrors>");
  for (const IgnoredError& e : s.ignoredErrors) {
    out.raw("<ignoredError");
    textAttr(out, "sqref", areasText(e.areas));
    writeFields(kIgnoredFields, e, out);
    out.raw("/>");
  }
  out.raw("</ignoredErrors>");
}

// Adds to a row tag that is still open. Level 0 means the row is in no outline group and writes
// nothing.
void writeRowOutline(const RowOutline& o, XmlWriter& out) {
  if (o.level) numberAttr(out, "outlineLevel", o.level);
  if (o.collapsed) out.raw(" collapsed=\"1\"");
}

}  // namespace tw::sheet
