#include "spreadsheet/xlsx/detail/xlsx_styles.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "spreadsheet/numfmt/number_format.h"
#include "spreadsheet/xlsx/detail/xlsx_names.h"

namespace tw::sheet {

namespace {

namespace names = xlsx_names;
using xlsx_names::indexOf;

// The palette of indexed colours that a file without its own palette uses.
constexpr uint32_t kDefaultPalette[64] = {
    0x000000, 0xFFFFFF, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0xFF00FF, 0x00FFFF, 0x000000, 0xFFFFFF,
    0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0xFF00FF, 0x00FFFF, 0x800000, 0x008000, 0x000080, 0x808000,
    0x800080, 0x008080, 0xC0C0C0, 0x808080, 0x9999FF, 0x993366, 0xFFFFCC, 0xCCFFFF, 0x660066, 0xFF8080,
    0x0066CC, 0xCCCCFF, 0x000080, 0xFF00FF, 0xFFFF00, 0x00FFFF, 0x800080, 0x800000, 0x008080, 0x0000FF,
    0x00CCFF, 0xCCFFFF, 0xCCFFCC, 0xFFFF99, 0x99CCFF, 0xFF99CC, 0xCC99FF, 0xFFCC99, 0x3366FF, 0x33CCCC,
    0x99CC00, 0xFFCC00, 0xFF9900, 0xFF6600, 0x666699, 0x969696, 0x003366, 0x339966, 0x003300, 0x333300,
    0x993300, 0x993366, 0x333399, 0x333333};

// The Office theme's scheme, for packages without a theme part.
const std::vector<uint32_t> kDefaultTheme = {0x000000, 0xFFFFFF, 0x1F497D, 0xEEECE1, 0x4F81BD, 0xC0504D,
                                             0x9BBB59, 0x8064A2, 0x4BACC6, 0xF79646, 0x0000FF, 0x800080};

bool boolAttr(const char* v, bool dflt) {
  if (!v) return dflt;
  return std::strcmp(v, "1") == 0 || std::strcmp(v, "true") == 0 || std::strcmp(v, "on") == 0;
}

int intAttr(const char* v, int dflt = 0) {
  return v ? int(std::strtol(v, nullptr, 10)) : dflt;
}

}  // namespace

ColorRef colorRefOf(XmlAttrs a) {
  ColorRef c;
  if (boolAttr(a.get("auto"), false)) return c;
  if (const char* rgb = a.get("rgb")) {
    size_t n = std::strlen(rgb);
    uint32_t v = uint32_t(std::strtoul(rgb, nullptr, 16));
    if (n <= 6) v |= 0xFF000000u;
    if (v >> 24 == 0) v |= 0xFF000000u;  // some writers leave the alpha at 00 and mean opaque
    c.kind = ColorRef::Rgb;
    c.value = v;
  } else if (const char* idx = a.get("indexed")) {
    c.kind = ColorRef::Indexed;
    c.value = uint32_t(std::strtoul(idx, nullptr, 10));
  } else if (const char* th = a.get("theme")) {
    c.kind = ColorRef::Theme;
    c.value = uint32_t(std::strtoul(th, nullptr, 10));
  }
  if (const char* t = a.get("tint")) c.tint = std::strtod(t, nullptr);
  return c;
}

namespace {

// Lightens (tint > 0) or darkens a colour in HSL space, as spreadsheet applications apply tints.
uint32_t applyTint(uint32_t rgb, double tint) {
  if (tint == 0 || !std::isfinite(tint)) return rgb;
  tint = std::clamp(tint, -1.0, 1.0);
  double r = ((rgb >> 16) & 0xFF) / 255.0, g = ((rgb >> 8) & 0xFF) / 255.0, b = (rgb & 0xFF) / 255.0;
  double mx = std::max({r, g, b}), mn = std::min({r, g, b});
  double l = (mx + mn) / 2, h = 0, s = 0;
  if (mx != mn) {
    double d = mx - mn;
    s = l > 0.5 ? d / (2 - mx - mn) : d / (mx + mn);
    if (mx == r)
      h = (g - b) / d + (g < b ? 6 : 0);
    else if (mx == g)
      h = (b - r) / d + 2;
    else
      h = (r - g) / d + 4;
    h /= 6;
  }
  l = tint < 0 ? l * (1 + tint) : l * (1 - tint) + tint;
  auto hue = [](double p, double q, double t) {
    if (t < 0) t += 1;
    if (t > 1) t -= 1;
    if (t < 1.0 / 6) return p + (q - p) * 6 * t;
    if (t < 0.5) return q;
    if (t < 2.0 / 3) return p + (q - p) * (2.0 / 3 - t) * 6;
    return p;
  };
  if (s == 0) {
    r = g = b = l;
  } else {
    double q = l < 0.5 ? l * (1 + s) : l + s - l * s, p = 2 * l - q;
    r = hue(p, q, h + 1.0 / 3);
    g = hue(p, q, h);
    b = hue(p, q, h - 1.0 / 3);
  }
  auto byte = [](double v) { return uint32_t(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
  return (rgb & 0xFF000000u) | byte(r) << 16 | byte(g) << 8 | byte(b);
}

// Which line of a border an element is: left, right, top, bottom, diagonal; -1 for none.
int borderSideOf(std::string_view name) {
  if (name == "left" || name == "start") return 0;
  if (name == "right" || name == "end") return 1;
  if (name == "top") return 2;
  if (name == "bottom") return 3;
  if (name == "diagonal") return 4;
  return -1;
}

}  // namespace

std::string xlsxBuiltinFormat(int id) {
  std::string code = builtinFormatCode(id);
  return code.empty() ? "General" : code;
}

void ThemeReader::start(std::string_view name, XmlAttrs attrs) {
  if (name == "clrScheme") {
    inScheme_ = true;
    return;
  }
  if (!inScheme_) return;
  if (slotDepth_ == 0) {
    slotDepth_ = 1;  // dk1, lt1, ...: one slot
    colors.push_back(0);
    return;
  }
  ++slotDepth_;
  if (name == "srgbClr") {
    if (const char* v = attrs.get("val"))
      colors.back() = 0xFF000000u | uint32_t(std::strtoul(v, nullptr, 16));
  } else if (name == "sysClr") {
    if (const char* v = attrs.get("lastClr"))
      colors.back() = 0xFF000000u | uint32_t(std::strtoul(v, nullptr, 16));
  }
}

void ThemeReader::end(std::string_view name) {
  if (name == "clrScheme") {
    inScheme_ = false;
  } else if (inScheme_ && slotDepth_ > 0) {
    --slotDepth_;
  }
}

// A section starts at its list element and lasts until that ends; lists the model has no place for
// end any section.
void StylesReader::enterSection(std::string_view name) {
  if (name == "numFmts")
    section_ = &StylesReader::numFmt;
  else if (name == "fonts")
    section_ = &StylesReader::font;
  else if (name == "fills")
    section_ = &StylesReader::fill;
  else if (name == "borders")
    section_ = &StylesReader::border;
  else if (name == "cellXfs")
    section_ = &StylesReader::xf;
  else if (name == "cellStyleXfs" || name == "dxfs" || name == "cellStyles")
    section_ = nullptr;
  else if (name == "colors")
    section_ = &StylesReader::paletteColor;
}

void StylesReader::numFmt(std::string_view name, XmlAttrs a) {
  if (name != "numFmt") return;
  const char* id = a.get("numFmtId");
  const char* code = a.get("formatCode");
  if (id && code) numFmts_[intAttr(id)] = code;
}

void StylesReader::font(std::string_view name, XmlAttrs a) {
  if (name == "font") {
    fonts_.emplace_back();
    return;
  }
  if (fonts_.empty()) return;
  Font& f = fonts_.back().font;
  const char* val = a.get("val");
  if (name == "b")
    f.bold = boolAttr(val, true);
  else if (name == "i")
    f.italic = boolAttr(val, true);
  else if (name == "strike")
    f.strike = boolAttr(val, true);
  else if (name == "u")
    f.underline = val ? indexOf(val, names::kUnderline, 1) : 1;
  else if (name == "vertAlign")
    f.script = indexOf(val, names::kScript, 0);
  else if (name == "sz" && val)
    f.size = std::strtod(val, nullptr);
  else if ((name == "name" || name == "rFont") && val)
    f.name = val;
  else if (name == "color")
    fonts_.back().color = colorRefOf(a);
}

void StylesReader::fill(std::string_view name, XmlAttrs a) {
  if (name == "fill") {
    fills_.emplace_back();
    return;
  }
  if (fills_.empty()) return;
  FillRaw& f = fills_.back();
  if (name == "patternFill") {
    f.fill.pattern = indexOf(a.get("patternType"), names::kPatterns, 0);
  } else if (name == "fgColor") {
    f.fg = colorRefOf(a);
  } else if (name == "bgColor") {
    f.bg = colorRefOf(a);
  } else if (name == "gradientFill") {
    // Gradients have no place in the model: the first stop's colour as a solid fill comes closest.
    f.fill.pattern = 1;
  } else if (name == "color" && f.fg.kind == ColorRef::None) {
    f.fg = colorRefOf(a);
  }
}

void StylesReader::border(std::string_view name, XmlAttrs a) {
  if (name == "border") {
    borders_.emplace_back();
    borders_.back().border.diagonalUp = boolAttr(a.get("diagonalUp"), false);
    borders_.back().border.diagonalDown = boolAttr(a.get("diagonalDown"), false);
    borderSide_ = -1;
    return;
  }
  if (borders_.empty()) return;
  if (const int side = borderSideOf(name); side >= 0) {
    borderSide_ = side;
    Border& b = borders_.back().border;
    BorderLine* lines[5] = {&b.left, &b.right, &b.top, &b.bottom, &b.diagonal};
    lines[side]->style = indexOf(a.get("style"), names::kBorderStyles, 0);
  } else if (name == "color" && borderSide_ >= 0) {
    borders_.back().colors[size_t(borderSide_)] = colorRefOf(a);
  }
}

void StylesReader::xf(std::string_view name, XmlAttrs a) {
  if (name == "xf") {
    XfRaw x;
    x.numFmt = intAttr(a.get("numFmtId"));
    x.font = intAttr(a.get("fontId"));
    x.fill = intAttr(a.get("fillId"));
    x.border = intAttr(a.get("borderId"));
    xfs_.push_back(x);
    return;
  }
  if (xfs_.empty()) return;
  if (name == "alignment") {
    Alignment& al = xfs_.back().alignment;
    al.horizontal = indexOf(a.get("horizontal"), names::kHorizontal, 0);
    al.vertical = indexOf(a.get("vertical"), names::kVertical, names::kVerticalDefault);
    al.wrap = boolAttr(a.get("wrapText"), false);
    al.shrink = boolAttr(a.get("shrinkToFit"), false);
    al.rotation = int16_t(std::clamp(intAttr(a.get("textRotation")), 0, 255));
    al.indent = uint8_t(std::clamp(intAttr(a.get("indent")), 0, 250));
  } else if (name == "protection") {
    xfs_.back().locked = boolAttr(a.get("locked"), true);
    xfs_.back().hidden = boolAttr(a.get("hidden"), false);
  } else if (name == "xfComplement") {
    // In the xf's extension list: its feature property bags, of which a cell checkbox is the one kind.
    xfs_.back().checkbox = true;
  }
}

void StylesReader::paletteColor(std::string_view name, XmlAttrs a) {
  if (name != "rgbColor") return;
  const char* rgb = a.get("rgb");
  palette_.push_back(rgb ? 0xFF000000u | uint32_t(std::strtoul(rgb, nullptr, 16)) : 0);
}

void StylesReader::start(std::string_view name, XmlAttrs a) {
  if (dxfs_.active()) return dxfs_.start(name, a);
  if (name == "dxfs") return dxfs_.begin(name, a);
  enterSection(name);
  if (section_) (this->*section_)(name, a);
}

void StylesReader::end(std::string_view name) {
  if (dxfs_.active()) {
    dxfs_.end();
    return;
  }
  if (name == "numFmts" || name == "fonts" || name == "fills" || name == "borders" || name == "cellXfs" ||
      name == "colors") {
    section_ = nullptr;
  } else if (section_ == &StylesReader::border && borderSideOf(name) >= 0) {
    borderSide_ = -1;
  }
}

uint32_t resolveColor(const ColorRef& c, const std::vector<uint32_t>& palette, const std::vector<uint32_t>& themeColors) {
  const std::vector<uint32_t>& theme = themeColors.size() >= 12 ? themeColors : kDefaultTheme;
  uint32_t rgb = 0;
  switch (c.kind) {
    case ColorRef::None:
      return 0;
    case ColorRef::Rgb:
      rgb = c.value;
      break;
    case ColorRef::Indexed:
      if (c.value < palette.size())
        rgb = palette[c.value];
      else if (c.value < 64)
        rgb = 0xFF000000u | kDefaultPalette[c.value];
      else
        return 0;  // 64, 65: the system's foreground and background, i.e. automatic
      break;
    case ColorRef::Theme: {
      // Colour references count light before dark: 0 is lt1, 1 dk1, 2 lt2, 3 dk2.
      static constexpr uint32_t kSwap[4] = {1, 0, 3, 2};
      uint32_t i = c.value < 4 ? kSwap[c.value] : c.value;
      if (i >= theme.size()) return 0;
      rgb = theme[i] | 0xFF000000u;
      break;
    }
  }
  return applyTint(rgb, c.tint);
}

uint32_t StylesReader::resolve(const ColorRef& c, const std::vector<uint32_t>& theme) const {
  return resolveColor(c, palette_, theme);
}

uint32_t StylesReader::rgbOf(XmlAttrs colour, const std::vector<uint32_t>& themeColors) const {
  return resolve(colorRefOf(colour), themeColors.size() >= 12 ? themeColors : kDefaultTheme);
}

std::vector<uint32_t> StylesReader::finish(Workbook& wb, const std::vector<uint32_t>& themeColors) {
  const std::vector<uint32_t>& theme = themeColors.size() >= 12 ? themeColors : kDefaultTheme;
  auto resolve = [&](const ColorRef& c) { return this->resolve(c, theme); };

  std::vector<Font> fonts;
  for (const auto& f : fonts_) {
    fonts.push_back(f.font);
    fonts.back().color = resolve(f.color);
  }
  std::vector<Fill> fills;
  for (const auto& f : fills_) {
    fills.push_back(f.fill);
    if (f.fill.pattern != 0) {
      fills.back().fgColor = resolve(f.fg);
      fills.back().bgColor = resolve(f.bg);
    }
  }
  std::vector<Border> borders;
  for (const auto& b : borders_) {
    borders.push_back(b.border);
    Border& o = borders.back();
    BorderLine* lines[5] = {&o.left, &o.right, &o.top, &o.bottom, &o.diagonal};
    for (size_t k = 0; k < 5; ++k) {
      if (lines[k]->style) lines[k]->color = resolve(b.colors[k]);
    }
  }

  wb.dxfs = dxfsFromXml(dxfs_.take(), [&](XmlAttrs a) { return rgbOf(a, themeColors); });

  std::vector<uint32_t> map;
  map.reserve(xfs_.size());
  for (const auto& x : xfs_) {
    Style s;
    if (auto it = numFmts_.find(x.numFmt); it != numFmts_.end())
      s.numberFormat = it->second;
    else
      s.numberFormat = xlsxBuiltinFormat(x.numFmt);
    if (x.font >= 0 && size_t(x.font) < fonts.size()) s.font = fonts[size_t(x.font)];
    if (x.fill >= 0 && size_t(x.fill) < fills.size()) s.fill = fills[size_t(x.fill)];
    if (x.border >= 0 && size_t(x.border) < borders.size()) s.border = borders[size_t(x.border)];
    s.alignment = x.alignment;
    s.locked = x.locked;
    s.hidden = x.hidden;
    s.checkbox = x.checkbox;
    map.push_back(wb.addStyle(s));
  }
  return map;
}

}  // namespace tw::sheet
