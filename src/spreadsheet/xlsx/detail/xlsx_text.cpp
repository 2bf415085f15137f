/*
 * Decodes escaped characters and gathers the shared strings. SharedStringsReader clears its one
 * item at <si>, passes it the nested elements, and at </si> stores the text in the workbook and
 * appends the pool index to `ids_`, one entry per item, so that positions there match the file's
 * numbering.
 */
#include "spreadsheet/xlsx/detail/xlsx_text.h"

#include <algorithm>
#include <cstdlib>

#include "spreadsheet/io/utf8.h"

namespace tw::sheet {

namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The code unit of "_xHHHH_" at `p`, or -1.
int escapeAt(std::string_view s, size_t p) {
  // The length is tested first, which keeps s[p + 6] in range and lets `p` be the end of the text.
  if (p + 7 > s.size() || s[p] != '_' || (s[p + 1] != 'x' && s[p + 1] != 'X') || s[p + 6] != '_') return -1;
  int v = 0;
  for (size_t k = p + 2; k < p + 6; ++k) {
    int h = hexValue(s[k]);
    if (h < 0) return -1;
    v = v * 16 + h;
  }
  return v;
}

}  // namespace

std::string decodeXlsxEscapes(std::string_view s) {
  size_t first = s.find('_');
  if (first == std::string_view::npos) return std::string(s);
  std::string out(s.substr(0, first));
  size_t i = first;
  while (i < s.size()) {
    // Decoded output is not scanned again, so "_x005F_x0041_" gives the literal text "_x0041_".
    int u = s[i] == '_' ? escapeAt(s, i) : -1;
    if (u < 0) {
      out += s[i++];
      continue;
    }
    i += 7;
    uint32_t cp = uint32_t(u);
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      int lo = escapeAt(s, i);
      if (lo >= 0xDC00 && lo <= 0xDFFF) {
        // For example, D83D and DE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600.
        cp = 0x10000 + ((cp - 0xD800) << 10) + (uint32_t(lo) - 0xDC00);
        i += 7;
      } else {
        // The escape after an unpaired high surrogate is not consumed; the next round decodes it.
        cp = 0xFFFD;
      }
    } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
      cp = 0xFFFD;
    }
    appendUtf8(out, cp);
  }
  return out;
}

void SharedStringsReader::start(std::string_view name, XmlAttrs attrs) {
  if (name == "si") {
    inItem_ = true;
    item_.clear();
  } else if (inItem_) {
    item_.start(name, attrs);
  } else if (name == "sst") {
    // The count is a hint only: a lying file must not make us reserve gigabytes.
    if (const char* n = attrs.get("uniqueCount"))
      ids_.reserve(std::min<size_t>(std::strtoul(n, nullptr, 10), 1 << 20));
  }
}

void SharedStringsReader::end(std::string_view name) {
  if (name == "si") {
    inItem_ = false;
    // Plain text is decoded only now because it can arrive in pieces that split an escape.
    ids_.push_back(item_.runs.any() ? addRichText(wb_, item_.runs.take())
                                    : addPlainText(wb_, decodeXlsxEscapes(item_.text)));
  } else if (inItem_) {
    item_.end(name);
  }
}

}  // namespace tw::sheet
