#include "spreadsheet/xlsx/xlsx_styles_writer.h"

#include <algorithm>
#include <map>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "spreadsheet/numfmt/number_format.h"
#include "spreadsheet/xlsx/xlsx_names.h"

namespace tw::sheet {

namespace {

namespace names = xlsx_names;

constexpr int kFirstCustomFormat = 164;

// The fields of a font, fill or border as one string, for finding equal ones.
template <typename... V>
std::string key(const V&... values) {
  std::string k;
  auto one = [&k](const auto& v) {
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
  for (const BorderLine* l : {&b.left, &b.right, &b.top, &b.bottom, &b.diagonal})
    k += key(l->style, l->color);
  return k;
}

// Keeps the distinct values of one kind in first-seen order; the index is the id the part gives it.
template <typename T>
struct Distinct {
  std::vector<const T*> items;
  std::unordered_map<std::string, uint32_t> index;
  uint32_t add(const T& v) {
    auto [it, added] = index.emplace(keyOf(v), uint32_t(items.size()));
    if (added) items.push_back(&v);
    return it->second;
  }
};

void color(XmlWriter& out, const char* element, uint32_t argb) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out.raw("<");
  out.raw(element);
  out.raw(" rgb=\"");
  char* p = out.room(8);
  for (int shift = 28; shift >= 0; shift -= 4) *p++ = kHex[argb >> shift & 15];
  out.commit(p);
  out.raw("\"/>");
}

void valElement(XmlWriter& out, const char* element, const char* value) {
  out.raw("<");
  out.raw(element);
  out.raw(" val=\"");
  out.raw(value);
  out.raw("\"/>");
}

void font(XmlWriter& out, const Font& f) {
  out.raw("<font>");
  if (f.bold) out.raw("<b/>");
  if (f.italic) out.raw("<i/>");
  if (f.strike) out.raw("<strike/>");
  if (f.underline) {
    if (const char* u = names::nameOf(f.underline, names::kUnderline)) {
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
  const char* style = line.style ? names::nameOf(line.style, names::kBorderStyles) : nullptr;
  out.raw("<");
  out.raw(side);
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
  out.raw("</");
  out.raw(side);
  out.raw(">");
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
  out.raw("<");
  out.raw(element);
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

}  // namespace

int xlsxBuiltinFormatId(std::string_view code) {
  // Only the formats that no locale changes: the others (currency, accounting, local dates) would
  // read differently elsewhere.
  static const std::map<std::string, int, std::less<>> kIds = [] {
    std::map<std::string, int, std::less<>> m;
    for (int id : {0,  1,  2,  3,  4,  9,  10, 11, 12, 13, 14, 15, 16, 17,
                   18, 19, 20, 21, 22, 37, 38, 39, 40, 45, 46, 47, 48, 49}) {
      m.emplace(builtinFormatCode(id), id);
    }
    return m;
  }();
  auto it = kIds.find(code);
  return it == kIds.end() ? -1 : it->second;
}

void writeStylesPart(const Workbook& wb, XmlWriter& out) {
  const std::vector<Style>& styles = wb.styles;
  std::map<std::string_view, int> customFormats;  // code -> id
  std::vector<int> formatIds(styles.size());
  Distinct<Font> fonts;
  Distinct<Fill> fills;
  Distinct<Border> borders;
  std::vector<uint32_t> fontIds(styles.size()), fillIds(styles.size()), borderIds(styles.size());

  // The default font is the first; the two fills that every part reserves come next.
  const Fill none{}, gray{names::kPatternGray125, 0, 0};
  fills.add(none);
  fills.add(gray);
  const Border noBorder{};
  borders.add(noBorder);
  for (size_t i = 0; i < styles.size(); ++i) {
    const Style& st = styles[i];
    int id = xlsxBuiltinFormatId(st.numberFormat);
    if (id < 0) {
      auto [it, added] =
          customFormats.emplace(st.numberFormat, kFirstCustomFormat + int(customFormats.size()));
      id = it->second;
    }
    formatIds[i] = id;
    fontIds[i] = fonts.add(st.font);
    fillIds[i] = fills.add(st.fill);
    borderIds[i] = borders.add(st.border);
  }

  out.raw(
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
      "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">");
  if (!customFormats.empty()) {
    std::vector<std::pair<int, std::string_view>> byId;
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
  count(out, "fonts", fonts.items.size());
  for (const Font* f : fonts.items) font(out, *f);
  out.raw("</fonts>");
  count(out, "fills", fills.items.size());
  for (const Fill* f : fills.items) fill(out, *f);
  out.raw("</fills>");
  count(out, "borders", borders.items.size());
  for (const Border* b : borders.items) border(out, *b);
  out.raw("</borders>");
  out.raw(
      "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" "
      "borderId=\"0\"/></cellStyleXfs>");
  count(out, "cellXfs", styles.size());
  const Alignment plain{};
  for (size_t i = 0; i < styles.size(); ++i) {
    const Style& st = styles[i];
    out.raw("<xf");
    idAttr(out, "numFmtId", uint64_t(formatIds[i]));
    idAttr(out, "fontId", fontIds[i]);
    idAttr(out, "fillId", fillIds[i]);
    idAttr(out, "borderId", borderIds[i]);
    out.raw(" xfId=\"0\"");
    const bool aligned = !(st.alignment == plain);
    const bool protectedDiffers = !st.locked || st.hidden;
    if (formatIds[i] != 0) out.raw(" applyNumberFormat=\"1\"");
    if (fontIds[i] != 0) out.raw(" applyFont=\"1\"");
    if (fillIds[i] != 0) out.raw(" applyFill=\"1\"");
    if (borderIds[i] != 0) out.raw(" applyBorder=\"1\"");
    if (aligned) out.raw(" applyAlignment=\"1\"");
    if (protectedDiffers) out.raw(" applyProtection=\"1\"");
    if (!aligned && !protectedDiffers) {
      out.raw("/>");
      continue;
    }
    out.raw(">");
    if (aligned) {
      const Alignment& a = st.alignment;
      out.raw("<alignment");
      if (const char* h = a.horizontal ? names::nameOf(a.horizontal, names::kHorizontal) : nullptr) {
        out.raw(" horizontal=\"");
        out.raw(h);
        out.raw("\"");
      }
      if (a.vertical != names::kVerticalDefault) {
        if (const char* v = names::nameOf(a.vertical, names::kVertical)) {
          out.raw(" vertical=\"");
          out.raw(v);
          out.raw("\"");
        }
      }
      if (a.rotation > 0) idAttr(out, "textRotation", uint64_t(a.rotation));
      if (a.wrap) out.raw(" wrapText=\"1\"");
      if (a.indent) idAttr(out, "indent", a.indent);
      if (a.shrink) out.raw(" shrinkToFit=\"1\"");
      out.raw("/>");
    }
    if (protectedDiffers) {
      out.raw("<protection");
      if (!st.locked) out.raw(" locked=\"0\"");
      if (st.hidden) out.raw(" hidden=\"1\"");
      out.raw("/>");
    }
    out.raw("</xf>");
  }
  out.raw(
      "</cellXfs><cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles>"
      "<dxfs count=\"0\"/></styleSheet>");
}

}  // namespace tw::sheet
