#include "spreadsheet/xlsx/detail/rich_text_xml.h"

#include <cstdlib>
#include <cstring>
#include <utility>

#include "spreadsheet/xlsx/detail/xlsx_styles.h"
#include "spreadsheet/xlsx/detail/xlsx_text.h"

namespace tw::sheet {

namespace {

// A flag element (<b/>, <i val="0"/>): on unless its val says off.
bool flagOn(XmlAttrs a) {
  const char* v = a.get("val");
  return !v || !(std::strcmp(v, "0") == 0 || std::strcmp(v, "false") == 0);
}

uint8_t underlineOf(const char* v) {
  if (!v || std::strcmp(v, "single") == 0) return 1;
  if (std::strcmp(v, "double") == 0) return 2;
  if (std::strcmp(v, "singleAccounting") == 0) return 3;
  if (std::strcmp(v, "doubleAccounting") == 0) return 4;
  return 0;
}

constexpr const char* kUnderlines[] = {"none", "single", "double", "singleAccounting", "doubleAccounting"};

void writeFont(XmlWriter& out, const RunFont& f) {
  out.raw("<rPr>");
  if (f.bold) out.raw("<b/>");
  if (f.italic) out.raw("<i/>");
  if (f.strike) out.raw("<strike/>");
  if (f.underline == 1) out.raw("<u/>");
  if (f.underline > 1 && f.underline <= 4) {
    out.raw("<u val=\"");
    out.raw(kUnderlines[f.underline]);
    out.raw("\"/>");
  }
  if (f.script) out.raw(f.script == 1 ? "<vertAlign val=\"superscript\"/>" : "<vertAlign val=\"subscript\"/>");
  if (f.size > 0) {
    out.raw("<sz val=\"");
    out.number(f.size);
    out.raw("\"/>");
  }
  if (f.color) {
    char hex[9];
    static constexpr char kDigits[] = "0123456789ABCDEF";
    for (int k = 0; k < 8; ++k) hex[k] = kDigits[(f.color >> (28 - 4 * k)) & 0xF];
    hex[8] = '\0';
    out.raw("<color rgb=\"");
    out.raw(hex);
    out.raw("\"/>");
  }
  if (!f.name.empty()) {
    out.raw("<rFont val=\"");
    out.attr(f.name);
    out.raw("\"/>");
  }
  if (f.family) {
    out.raw("<family val=\"");
    out.uint(f.family);
    out.raw("\"/>");
  }
  out.raw("</rPr>");
}

void writeT(XmlWriter& out, std::string_view t) {
  out.raw(needsPreserve(t) ? "<t xml:space=\"preserve\">" : "<t>");
  out.text(t);
  out.raw("</t>");
}

}  // namespace

void RunsReader::start(std::string_view name, XmlAttrs attrs) {
  if (name == "r") {
    // A run opens a run of its own, even inside the properties of one a damaged file left open.
    if (runs_.empty() && !pending_.empty()) runs_.push_back(TextRun{std::exchange(pending_, {}), std::nullopt});
    runs_.emplace_back();
    inRun_ = true;
    inProps_ = false;
  } else if (name == "rPr" && inRun_) {
    runs_.back().font.emplace();
    inProps_ = true;
  } else if (inProps_ && runs_.back().font) {
    property(name, attrs);
  }
}

void RunsReader::end(std::string_view name) {
  if (name == "r")
    inRun_ = false;
  else if (name == "rPr")
    inProps_ = false;
}

void RunsReader::property(std::string_view name, XmlAttrs a) {
  RunFont& f = *runs_.back().font;
  const char* val = a.get("val");
  if (name == "b") {
    f.bold = flagOn(a);
  } else if (name == "i") {
    f.italic = flagOn(a);
  } else if (name == "strike") {
    f.strike = flagOn(a);
  } else if (name == "u") {
    f.underline = underlineOf(val);
  } else if (name == "vertAlign") {
    f.script = !val ? 0 : std::strcmp(val, "superscript") == 0 ? 1 : std::strcmp(val, "subscript") == 0 ? 2 : 0;
  } else if (name == "sz") {
    f.size = val ? std::strtod(val, nullptr) : 0;
    if (!(f.size > 0 && f.size < 410)) f.size = 0;
  } else if (name == "rFont") {
    f.name = val ? val : "";
  } else if (name == "family") {
    f.family = val ? uint8_t(std::strtoul(val, nullptr, 10)) : 0;
  } else if (name == "color") {
    static const RunColors kNone;
    const RunColors& c = colors_ ? *colors_ : kNone;
    f.color = resolveColor(colorRefOf(a), c.palette, c.theme);
  }
}

RichText RunsReader::take() {
  RichText out = std::move(runs_);
  for (TextRun& r : out) r.text = decodeXlsxEscapes(r.text);
  clear();
  return out;
}

void writeStringItem(XmlWriter& out, std::string_view plain, const RichText* runs) {
  if (!runs) return writeT(out, plain);
  for (const TextRun& r : *runs) {
    out.raw("<r>");
    if (r.font) writeFont(out, *r.font);
    writeT(out, r.text);
    out.raw("</r>");
  }
}

}  // namespace tw::sheet
