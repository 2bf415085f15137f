/*
 * Turns the workbook's style table into the styles part, and supplies the built-in format ids and
 * the checkbox bags. writeStylesPart() first has assignIds() give each distinct number format,
 * font, fill and border an id, then writes those tables in id order and after them the cell
 * formats, which refer to them by id. The id tables hold pointers and views into the workbook's
 * styles, so the styles must not change until writing ends.
 */
#include "spreadsheet/xlsx/detail/xlsx_styles_writer.h"

#include <algorithm>
#include <map>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "spreadsheet/numfmt/number_format.h"
#include "spreadsheet/xlsx/detail/rules_xml.h"
#include "spreadsheet/xlsx/detail/xlsx_names.h"

namespace tw::sheet {

namespace {

namespace names = xlsx_names;

// Lower ids belong to the built-in formats, so the workbook's own codes are numbered from here.
constexpr int kFirstCustomFormat = 164;

// The fields of a font, fill or border as one string, for finding equal ones.
template <typename... V>
std::string key(const V&... values) {
  std::string k;
  auto one = [&k](const auto& v) {
    // The NUL marks where a string ends, so that it does not run into the next field. Other fields
    // go in as raw bytes, passed singly so that no struct padding gets into the key.
    if constexpr (std::is_same_v<std::decay_t<decltype(v)>, std::string>) {
      k.append(v).push_back('\0');
    } else {
      k.append(reinterpret_cast<const char*>(&v), sizeof v);
    }
  };
  (one(values), ...);
  return k;
}
std::string keyOf(const Font& f) {
  return key(f.name, f.size, f.bold, f.italic, f.strike, f.underline, f.script, f.color);
}
std::string keyOf(const Fill& f) {
  return key(f.pattern, f.fgColor, f.bgColor);
}
std::string keyOf(const Border& b) {
  std::string k = key(b.diagonalUp, b.diagonalDown);
  // The fixed order makes the same line on another side a different key.
  for (const BorderLine* l : {&b.left, &b.right, &b.top, &b.bottom, &b.diagonal})
    k += key(l->style, l->color);
  return k;
}

// Keeps the distinct values of one kind in first-seen order; the index is the id the part gives it.
template <typename T>
struct Distinct {
  // Not owned: a value given to add() must outlive this table.
  std::vector<const T*> items;
  std::unordered_map<std::string, uint32_t> index;
  uint32_t add(const T& v) {
    // The id offered is the next free one; emplace() ignores it when the key is known. Adding A,
    // B, A returns 0, 1, 0 and leaves A, B in `items`.
    auto [it, added] = index.emplace(keyOf(v), uint32_t(items.size()));
    if (added) items.push_back(&v);
    return it->second;
  }
};

// Leaves the tag open for attributes; the caller has to write the closing ">" or "/>".
void openTag(XmlWriter& out, const char* element) {
  out.raw("<");
  out.raw(element);
}

void closeTag(XmlWriter& out, const char* element) {
  out.raw("</");
  out.raw(element);
  out.raw(">");
}

void color(XmlWriter& out, const char* element, uint32_t argb) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  openTag(out, element);
  out.raw(" rgb=\"");
  char* p = out.room(8);
  // Highest four bits first, so 0xFF00AA10 is written as "FF00AA10", leading zeros included.
  for (int shift = 28; shift >= 0; shift -= 4) *p++ = kHex[argb >> shift & 15];
  out.commit(p);
  out.raw("\"/>");
}

// `value` is written unescaped, so pass only fixed names such as those of the xlsx_names tables.
void valElement(XmlWriter& out, const char* element, const char* value) {
  openTag(out, element);
  out.raw(" val=\"");
  out.raw(value);
  out.raw("\"/>");
}

// Properties at their default are left out, and so are underline and script codes that have no
// name. A size of 0 or less and a colour of 0 count as not set.
void font(XmlWriter& out, const Font& f) {
  out.raw("<font>");
  if (f.bold) out.raw("<b/>");
  if (f.italic) out.raw("<i/>");
  if (f.strike) out.raw("<strike/>");
  if (f.underline) {
    if (const char* u = names::nameOf(f.underline, names::kUnderline)) {
      // A <u> without `val` already means a single underline.
      if (f.underline == 1)
        out.raw("<u/>");
      else
        valElement(out, "u", u);
    }
  }
  if (f.script) {
    if (const char* v = names::nameOf(f.script, names::kScript)) valElement(out, "vertAlign", v);
  }
  if (f.size > 0) {
    out.raw("<sz val=\"");
    out.number(f.size);
    out.raw("\"/>");
  }
  if (f.color) color(out, "color", f.color);
  out.raw("<name val=\"");
  out.attr(f.name);
  out.raw("\"/></font>");
}

void fill(XmlWriter& out, const Fill& f) {
  const char* pattern = names::nameOf(f.pattern, names::kPatterns);
  out.raw("<fill><patternFill patternType=\"");
  // A pattern code without a name falls back to "none" so that the attribute is still valid.
  out.raw(pattern ? pattern : "none");
  if (!f.fgColor && !f.bgColor) {
    out.raw("\"/></fill>");
    return;
  }
  out.raw("\">");
  if (f.fgColor) color(out, "fgColor", f.fgColor);
  if (f.bgColor) color(out, "bgColor", f.bgColor);
  out.raw("</patternFill></fill>");
}

void borderLine(XmlWriter& out, const char* side, const BorderLine& line) {
  // A line with style 0 or an unnamed style becomes an empty element such as <left/>, and its
  // colour is dropped.
  const char* style = line.style ? names::nameOf(line.style, names::kBorderStyles) : nullptr;
  openTag(out, side);
  if (!style) {
    out.raw("/>");
    return;
  }
  out.raw(" style=\"");
  out.raw(style);
  if (!line.color) {
    out.raw("\"/>");
    return;
  }
  out.raw("\">");
  color(out, "color", line.color);
  closeTag(out, side);
}

void border(XmlWriter& out, const Border& b) {
  out.raw("<border");
  if (b.diagonalUp) out.raw(" diagonalUp=\"1\"");
  if (b.diagonalDown) out.raw(" diagonalDown=\"1\"");
  out.raw(">");
  borderLine(out, "left", b.left);
  borderLine(out, "right", b.right);
  borderLine(out, "top", b.top);
  borderLine(out, "bottom", b.bottom);
  borderLine(out, "diagonal", b.diagonal);
  out.raw("</border>");
}

void count(XmlWriter& out, const char* element, size_t n) {
  openTag(out, element);
  out.raw(" count=\"");
  out.uint(n);
  out.raw("\">");
}

void idAttr(XmlWriter& out, const char* name, uint64_t v) {
  out.raw(" ");
  out.raw(name);
  out.raw("=\"");
  out.uint(v);
  out.raw("\"");
}

void nameAttr(XmlWriter& out, const char* name, const char* value) {
  out.raw(" ");
  out.raw(name);
  out.raw("=\"");
  out.raw(value);
  out.raw("\"");
}

// The fills every part reserves, and the empty border, which come first.
constexpr Fill kNoFill{}, kGrayFill{names::kPatternGray125, 0, 0};
// These constants need static storage because Distinct keeps their addresses.
constexpr Border kNoBorder{};

// The ids the part gives each style's number format, font, fill and border.
struct StyleIds {
  // The keys are views of the styles' own format codes, not copies.
  std::map<std::string_view, int> customFormats;  // code -> id
  std::vector<int> formats;
  Distinct<Font> fonts;
  Distinct<Fill> fills;
  Distinct<Border> borders;
  // Like `formats`, indexed by style: font[i] is the position of style i's font in `fonts`.
  std::vector<uint32_t> font, fill, border;
};

// The default font is the first.
void assignIds(const std::vector<Style>& styles, StyleIds& ids) {
  ids.formats.resize(styles.size());
  ids.font.resize(styles.size());
  ids.fill.resize(styles.size());
  ids.border.resize(styles.size());
  // Seeded before any style so that fill ids 0 and 1 are the reserved ones and border id 0 is the
  // empty border. The first other fill of a style gets id 2.
  ids.fills.add(kNoFill);
  ids.fills.add(kGrayFill);
  ids.borders.add(kNoBorder);
  for (size_t i = 0; i < styles.size(); ++i) {
    const Style& st = styles[i];
    int id = xlsxBuiltinFormatId(st.numberFormat);
    if (id < 0) {
      // The size is read before the insertion, so the first custom code gets 164 and the next
      // distinct one 165; a repeated code keeps the id it has.
      auto [it, added] =
          ids.customFormats.emplace(st.numberFormat, kFirstCustomFormat + int(ids.customFormats.size()));
      id = it->second;
    }
    ids.formats[i] = id;
    ids.font[i] = ids.fonts.add(st.font);
    ids.fill[i] = ids.fills.add(st.fill);
    ids.border[i] = ids.borders.add(st.border);
  }
}

void numFmts(XmlWriter& out, const std::map<std::string_view, int>& customFormats) {
  if (customFormats.empty()) return;
  std::vector<std::pair<int, std::string_view>> byId;
  // The map is ordered by code, so the pairs are turned round to sort them by id.
  for (const auto& [code, id] : customFormats) byId.emplace_back(id, code);
  std::sort(byId.begin(), byId.end());
  count(out, "numFmts", byId.size());
  for (const auto& [id, code] : byId) {
    out.raw("<numFmt");
    idAttr(out, "numFmtId", uint64_t(id));
    out.raw(" formatCode=\"");
    out.attr(code);
    out.raw("\"/>");
  }
  out.raw("</numFmts>");
}

void alignment(XmlWriter& out, const Alignment& a) {
  out.raw("<alignment");
  if (const char* h = a.horizontal ? names::nameOf(a.horizontal, names::kHorizontal) : nullptr)
    nameAttr(out, "horizontal", h);
  // The vertical default has its own constant, whereas horizontal 0 means unset.
  if (a.vertical != names::kVerticalDefault) {
    if (const char* v = names::nameOf(a.vertical, names::kVertical)) nameAttr(out, "vertical", v);
  }
  if (a.rotation > 0) idAttr(out, "textRotation", uint64_t(a.rotation));
  if (a.wrap) out.raw(" wrapText=\"1\"");
  if (a.indent) idAttr(out, "indent", a.indent);
  if (a.shrink) out.raw(" shrinkToFit=\"1\"");
  out.raw("/>");
}

void protection(XmlWriter& out, const Style& st) {
  out.raw("<protection");
  if (!st.locked) out.raw(" locked=\"0\"");
  if (st.hidden) out.raw(" hidden=\"1\"");
  out.raw("/>");
}

// The cell format of style i.
void xf(XmlWriter& out, const Style& st, const StyleIds& ids, size_t i) {
  // The ids must come from assignIds() run on the same style table, as `i` indexes both.
  out.raw("<xf");
  idAttr(out, "numFmtId", uint64_t(ids.formats[i]));
  idAttr(out, "fontId", ids.font[i]);
  idAttr(out, "fillId", ids.fill[i]);
  idAttr(out, "borderId", ids.border[i]);
  out.raw(" xfId=\"0\"");
  const bool aligned = !(st.alignment == Alignment{});
  // Cells are locked and not hidden by default, so only a departure from that needs an element.
  const bool protectedDiffers = !st.locked || st.hidden;
  // Id 0 is the default in each table, so only other ids are flagged as applied.
  if (ids.formats[i] != 0) out.raw(" applyNumberFormat=\"1\"");
  if (ids.font[i] != 0) out.raw(" applyFont=\"1\"");
  if (ids.fill[i] != 0) out.raw(" applyFill=\"1\"");
  if (ids.border[i] != 0) out.raw(" applyBorder=\"1\"");
  if (aligned) out.raw(" applyAlignment=\"1\"");
  if (protectedDiffers) out.raw(" applyProtection=\"1\"");
  if (!aligned && !protectedDiffers && !st.checkbox) {
    out.raw("/>");
    return;
  }
  out.raw(">");
  // The schema fixes the order of the children: alignment, protection, then extLst.
  if (aligned) alignment(out, st.alignment);
  if (protectedDiffers) protection(out, st);
  // The checkbox is the feature property bag that writeFeaturePropertyBags() lists first.
  if (st.checkbox) {
    out.raw("<extLst><ext uri=\"{C7286773-470A-42A8-94C5-96B5CB345126}\" xmlns:xfpb=\"");
    out.raw(kFeaturePropertyBagNamespace);
    out.raw("\"><xfpb:xfComplement i=\"0\"/></ext></extLst>");
  }
  out.raw("</xf>");
}

}  // namespace

// Looks at the style table only, so a checkbox style counts even if no cell has it.
bool usesCheckboxes(const Workbook& wb) {
  return std::any_of(wb.styles.begin(), wb.styles.end(), [](const Style& s) { return s.checkbox; });
}

void writeFeaturePropertyBags(XmlWriter& out) {
  // The content is fixed, and each bagId is the zero-based position of a bag in this list, so the
  // bags cannot be reordered freely. A cell format's index 0 leads to bag 2, that to bag 1, and
  // that to bag 0, the checkbox.
  out.raw("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<FeaturePropertyBags xmlns=\"");
  out.raw(kFeaturePropertyBagNamespace);
  // The bags Excel writes for cell checkboxes: the checkbox, the cell control that shows it, and the
  // complement that cell formats point at (index 0 of the mapped bags).
  out.raw(
      "\"><bag type=\"Checkbox\"/><bag type=\"XFControls\"><bagId k=\"CellControl\">0</bagId></bag>"
      "<bag type=\"XFComplement\"><bagId k=\"XFControls\">1</bagId></bag>"
      "<bag type=\"XFComplements\" extRef=\"XFComplementsMapperExtRef\"><a k=\"MappedFeaturePropertyBags\">"
      "<bagId>2</bagId></a></bag></FeaturePropertyBags>");
}

int xlsxBuiltinFormatId(std::string_view code) {
  // Only the formats that no locale changes: the others (currency, accounting, local dates) would
  // read differently elsewhere.
  static const std::map<std::string, int, std::less<>> kIds = [] {
    std::map<std::string, int, std::less<>> m;
    for (int id : {0,  1,  2,  3,  4,  9,  10, 11, 12, 13, 14, 15, 16, 17,
                   18, 19, 20, 21, 22, 37, 38, 39, 40, 45, 46, 47, 48, 49}) {
      // Should two ids share a code, emplace() keeps the one listed first.
      m.emplace(builtinFormatCode(id), id);
    }
    return m;
  }();
  // The match is exact: a code that differs only in case or spacing gives -1, and assignIds() then
  // makes it a custom format.
  auto it = kIds.find(code);
  return it == kIds.end() ? -1 : it->second;
}

void writeStylesPart(const Workbook& wb, XmlWriter& out) {
  const std::vector<Style>& styles = wb.styles;
  StyleIds ids;
  // Has to come first, since the counts and the cell formats below depend on the finished ids.
  assignIds(styles, ids);
  out.raw(
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
      "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">");
  // The schema fixes the order of the tables from here to the dxfs.
  numFmts(out, ids.customFormats);
  count(out, "fonts", ids.fonts.items.size());
  for (const Font* f : ids.fonts.items) font(out, *f);
  out.raw("</fonts>");
  count(out, "fills", ids.fills.items.size());
  for (const Fill* f : ids.fills.items) fill(out, *f);
  out.raw("</fills>");
  count(out, "borders", ids.borders.items.size());
  for (const Border* b : ids.borders.items) border(out, *b);
  out.raw("</borders>");
  // The one base format, which `xfId="0"` in the cell formats and in the "Normal" style refers to.
  // Its font 0 is the font of style 0.
  out.raw(
      "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" "
      "borderId=\"0\"/></cellStyleXfs>");
  count(out, "cellXfs", styles.size());
  // Equal styles are not merged here, because dropping one would shift the index of those after
  // it.
  for (size_t i = 0; i < styles.size(); ++i) xf(out, styles[i], ids, i);
  out.raw(
      "</cellXfs><cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles>");
  writeDxfs(out, wb, ids.customFormats);
  out.raw("</styleSheet>");
}

}  // namespace tw::sheet
