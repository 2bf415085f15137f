// The style part of an XLSX package (and the theme colours it refers to), turned into model styles.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "spreadsheet/model/model.h"
#include "spreadsheet/xlsx/detail/rules_xml.h"
#include "spreadsheet/xlsx/detail/xml_stream.h"

namespace tw::sheet {

// The code of a built-in number format id as the XLSX readers name it; "General" when unknown.
std::string xlsxBuiltinFormat(int id);

// A colour as a part writes it, resolved once the palette and the theme are known.
struct ColorRef {
  enum Kind : uint8_t { None, Rgb, Indexed, Theme } kind = None;
  uint32_t value = 0;
  double tint = 0;
};

// A colour element's attributes (rgb, indexed, theme, tint, auto).
ColorRef colorRefOf(XmlAttrs a);
// The colour as ARGB with the file's palette (empty: the default one) and theme (too short: the
// Office theme); 0 for automatic.
uint32_t resolveColor(const ColorRef& c, const std::vector<uint32_t>& palette, const std::vector<uint32_t>& theme);

// Reads the colour scheme of a theme part: dk1, lt1, dk2, lt2, accent1..6, hlink, folHlink.
class ThemeReader : public XmlHandler {
 public:
  void start(std::string_view name, XmlAttrs attrs) override;
  void end(std::string_view name) override;
  std::vector<uint32_t> colors;  // in the order of the scheme

 private:
  bool inScheme_ = false;
  int slotDepth_ = 0;
};

class StylesReader : public XmlHandler {
 public:
  void start(std::string_view name, XmlAttrs attrs) override;
  void end(std::string_view name) override;
  // Adds a model style for each cell format (cellXfs entry) to `wb`; returns xf index -> style index.
  std::vector<uint32_t> finish(Workbook& wb, const std::vector<uint32_t>& themeColors);
  // The custom indexed colours of the part; empty when it has none.
  const std::vector<uint32_t>& palette() const { return palette_; }
  // A colour element's attributes as RGB, with the part's palette and `themeColors`; 0 for automatic.
  uint32_t rgbOf(XmlAttrs colour, const std::vector<uint32_t>& themeColors) const;

 private:
  struct FontRaw {
    Font font;
    ColorRef color;
  };
  struct FillRaw {
    Fill fill;
    ColorRef fg, bg;
  };
  struct BorderRaw {
    Border border;
    std::array<ColorRef, 5> colors;  // left, right, top, bottom, diagonal
  };
  struct XfRaw {
    int numFmt = 0, font = 0, fill = 0, border = 0;
    Alignment alignment;
    bool locked = true, hidden = false;
    bool checkbox = false;
  };

  // One for the elements of each section: numFmts, fonts, fills, borders, cellXfs, colors.
  void numFmt(std::string_view name, XmlAttrs a);
  void font(std::string_view name, XmlAttrs a);
  void fill(std::string_view name, XmlAttrs a);
  void border(std::string_view name, XmlAttrs a);
  void xf(std::string_view name, XmlAttrs a);
  void paletteColor(std::string_view name, XmlAttrs a);
  void enterSection(std::string_view name);
  // The colour as RGB once the palette and the theme are known; 0 for automatic.
  uint32_t resolve(const ColorRef& c, const std::vector<uint32_t>& theme) const;

  // The reader of the section that is open; none outside the sections the model keeps.
  void (StylesReader::*section_)(std::string_view, XmlAttrs) = nullptr;
  std::map<int, std::string> numFmts_;
  std::vector<FontRaw> fonts_;
  std::vector<FillRaw> fills_;
  std::vector<BorderRaw> borders_;
  std::vector<XfRaw> xfs_;
  std::vector<uint32_t> palette_;  // custom indexed colours, when the part has them
  int borderSide_ = -1;            // which line of the current border is open
  XmlCapture dxfs_;                // the differential formats, as they are
};

}  // namespace tw::sheet
