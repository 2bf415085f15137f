#include "spreadsheet/io/utf8.h"

namespace tw::sheet {

void appendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += char(cp);
  } else if (cp < 0x800) {
    out += char(0xC0 | (cp >> 6));
    out += char(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += char(0xE0 | (cp >> 12));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  } else {
    out += char(0xF0 | (cp >> 18));
    out += char(0x80 | ((cp >> 12) & 0x3F));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  }
}

void Utf16Decoder::put(uint32_t u) {
  if (u >= 0xD800 && u < 0xDC00) {
    if (high) appendUtf8(out, 0xFFFD);
    high = u;
    return;
  }
  if (u >= 0xDC00 && u < 0xE000) {
    if (high) {
      appendUtf8(out, 0x10000 + ((high - 0xD800) << 10) + (u - 0xDC00));
      high = 0;
    } else {
      appendUtf8(out, 0xFFFD);
    }
    return;
  }
  flush();
  appendUtf8(out, u);
}

void Utf16Decoder::flush() {
  if (high) appendUtf8(out, 0xFFFD);
  high = 0;
}

}  // namespace tw::sheet
