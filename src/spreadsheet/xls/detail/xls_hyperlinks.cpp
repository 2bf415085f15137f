#include "spreadsheet/xls/detail/xls_hyperlinks.h"

#include <algorithm>

#include "spreadsheet/io/utf8.h"

namespace tw::sheet::xls {

namespace {

using biff::Bytes;

constexpr uint16_t kHLink = 0x01B8, kHLinkTooltip = 0x0800;
constexpr uint8_t kStdLink[16] = {0xD0, 0xC9, 0xEA, 0x79, 0xF9, 0xBA, 0xCE, 0x11,
                                  0x8C, 0x82, 0x00, 0xAA, 0x00, 0x4B, 0xA9, 0x0B};
constexpr uint8_t kUrlMoniker[16] = {0xE0, 0xC9, 0xEA, 0x79, 0xF9, 0xBA, 0xCE, 0x11,
                                     0x8C, 0x82, 0x00, 0xAA, 0x00, 0x4B, 0xA9, 0x0B};

// Text with its NUL: a count of characters (`bytes`: of bytes) and the UTF-16 units.
void wide(Bytes& b, const std::string& text, bool bytes) {
  std::u16string u = toUtf16(text);
  u.resize(std::min<size_t>(u.size(), 2000));
  b.u32(uint32_t((u.size() + 1) * (bytes ? 2 : 1)));
  for (char16_t c : u) b.u16(c);
  b.u16(0);
}

void ref8(Bytes& b, const Hyperlink& h) {
  b.u16(uint16_t(h.firstRow)).u16(uint16_t(std::min<uint32_t>(h.lastRow, 65535)));
  b.u16(uint16_t(h.firstCol)).u16(uint16_t(std::min<uint32_t>(h.lastCol, 255)));
}

}  // namespace

std::vector<SettingsRecord> hyperlinkRecords(const Sheet& s) {
  std::vector<SettingsRecord> out;
  for (const Hyperlink& h : s.hyperlinks) {
    if (h.firstRow > 65535 || h.firstCol > 255 || (h.target.empty() && h.location.empty())) continue;
    Bytes b;
    ref8(b, h);
    b.raw(kStdLink, 16).u32(2);
    const bool url = !h.target.empty(), place = !h.location.empty(), shown = !h.display.empty();
    b.u32((url ? 0x03u : 0) | (place ? 0x08u : 0) | (shown ? 0x14u : 0));
    if (shown) wide(b, h.display, false);
    if (url) {
      b.raw(kUrlMoniker, 16);
      wide(b, h.target, true);
    }
    if (place) wide(b, h.location, false);
    out.push_back({kHLink, std::move(b)});
    if (!h.tooltip.empty()) {
      Bytes t;
      t.u16(kHLinkTooltip);
      ref8(t, h);
      std::u16string u = toUtf16(h.tooltip);
      u.resize(std::min<size_t>(u.size(), 255));
      for (char16_t c : u) t.u16(c);
      t.u16(0);
      out.push_back({kHLinkTooltip, std::move(t)});
    }
  }
  return out;
}

}  // namespace tw::sheet::xls
