#include "spreadsheet/xlsx/detail/xml_writer.h"

#include <array>

namespace tw::sheet {

namespace {

// Bytes copied as they are, a bit per XmlWriter::Mode.
constexpr std::array<uint8_t, 256> kPlain = [] {
  std::array<uint8_t, 256> t{};
  for (int c = 0x20; c <= 0x7F; ++c) t[size_t(c)] = 7;
  t['&'] = t['<'] = t['>'] = 0;
  t['_'] = 2 | 4;  // readers decode "_xHHHH_" in texts only
  t['"'] = 1 | 4;
  t['\t'] = t['\n'] = 1 | 4;
  return t;
}();

bool isHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// A "_xHHHH_" at `i`, which readers would decode.
bool escapeLookalike(std::string_view s, size_t i) {
  return i + 7 <= s.size() && (s[i + 1] == 'x' || s[i + 1] == 'X') && isHex(s[i + 2]) && isHex(s[i + 3]) &&
         isHex(s[i + 4]) && isHex(s[i + 5]) && s[i + 6] == '_';
}

char* putEscape(char* p, unsigned v) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  p[0] = '_';
  p[1] = 'x';
  p[2] = kHex[v >> 12 & 15];
  p[3] = kHex[v >> 8 & 15];
  p[4] = kHex[v >> 4 & 15];
  p[5] = kHex[v & 15];
  p[6] = '_';
  return p + 7;
}

bool cont(unsigned char c) {
  return (c & 0xC0) == 0x80;
}

// Length of the valid UTF-8 sequence at `i` (its first byte >= 0x80), or 0.
size_t utf8Length(std::string_view s, size_t i) {
  const auto* u = reinterpret_cast<const unsigned char*>(s.data());
  const size_t left = s.size() - i;
  const unsigned char c = u[i];
  if (c >= 0xC2 && c <= 0xDF) return left >= 2 && cont(u[i + 1]) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    if (left < 3 || !cont(u[i + 1]) || !cont(u[i + 2])) return 0;
    if (c == 0xE0 && u[i + 1] < 0xA0) return 0;  // overlong
    if (c == 0xED && u[i + 1] > 0x9F) return 0;  // surrogate
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (left < 4 || !cont(u[i + 1]) || !cont(u[i + 2]) || !cont(u[i + 3])) return 0;
    if (c == 0xF0 && u[i + 1] < 0x90) return 0;
    if (c == 0xF4 && u[i + 1] > 0x8F) return 0;
    return 4;
  }
  return 0;
}

// The character that starts at s[i], copied when XML can hold it; advances i past it.
char* putCharacter(std::string_view s, size_t& i, char* p) {
  const size_t len = utf8Length(s, i);
  if (len == 0) {
    std::memcpy(p, "\xEF\xBF\xBD", 3);  // not UTF-8: the replacement character
    ++i;
    return p + 3;
  }
  const unsigned char c = static_cast<unsigned char>(s[i]);
  if (len == 3 && c == 0xEF && static_cast<unsigned char>(s[i + 1]) == 0xBF &&
      static_cast<unsigned char>(s[i + 2]) >= 0xBE) {
    p = putEscape(p, 0xFFC0u + (static_cast<unsigned char>(s[i + 2]) & 0x3Fu));  // U+FFFE, U+FFFF
  } else {
    std::memcpy(p, s.data() + i, len), p += len;
  }
  i += len;
  return p;
}

// The byte at s[i], which is not plain in this mode, as XML text holds it; advances i past it.
char* putSpecial(std::string_view s, size_t& i, char* p, bool attribute) {
  const unsigned char c = static_cast<unsigned char>(s[i]);
  if (c == '&') {
    std::memcpy(p, "&amp;", 5), p += 5;
  } else if (c == '<') {
    std::memcpy(p, "&lt;", 4), p += 4;
  } else if (c == '>') {
    std::memcpy(p, "&gt;", 4), p += 4;
  } else if (c == '"') {
    std::memcpy(p, "&quot;", 6), p += 6;
  } else if (c == '_') {
    if (escapeLookalike(s, i)) {
      p = putEscape(p, '_');
    } else {
      *p++ = '_';
    }
  } else if (attribute && (c == '\t' || c == '\n' || c == '\r')) {
    const char* e = c == '\t' ? "&#9;" : c == '\n' ? "&#10;" : "&#13;";
    const size_t len = std::strlen(e);
    std::memcpy(p, e, len), p += len;
  } else if (c < 0x20) {
    // XML cannot hold these (and turns a carriage return into a line feed): escape them as the
    // spreadsheet applications do.
    p = putEscape(p, c);
  } else {
    return putCharacter(s, i, p);
  }
  ++i;
  return p;
}

}  // namespace

void XmlWriter::escape(std::string_view s, Mode mode) {
  const uint8_t plainMask = uint8_t(mode);
  const bool attribute = mode == Mode::Attribute;
  const size_t n = s.size();
  size_t i = 0;
  while (i < n) {
    char* p = room(kMaxRoom);
    char* const stop = p + kMaxRoom - 16;
    while (i < n && p < stop) {
      // The run of plain bytes, at most as long as the room left.
      size_t j = i;
      const size_t limit = std::min(n, i + size_t(stop - p));
      while (j < limit && (kPlain[static_cast<unsigned char>(s[j])] & plainMask)) ++j;
      std::memcpy(p, s.data() + i, j - i);
      p += j - i;
      i = j;
      if (i >= n || p >= stop) break;
      p = putSpecial(s, i, p, attribute);
    }
    commit(p);
  }
}

bool needsPreserve(std::string_view s) {
  if (s.empty()) return false;
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  if (space(s.front()) || space(s.back())) return true;
  return s.find_first_of("\t\n\r") != std::string_view::npos;
}

}  // namespace tw::sheet
