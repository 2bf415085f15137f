#include "cli/json_writer.h"

#include <charconv>
#include <cmath>

namespace tw::cli {
namespace {

// Length of the valid UTF-8 sequence at s[i], or 0 when the bytes there are not one.
size_t utf8Length(std::string_view s, size_t i) {
  const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = b(i);
  size_t n;
  uint32_t cp;
  if (c < 0x80) return 1;
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2, cp = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3, cp = c & 0x0F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4, cp = c & 0x07;
  } else {
    return 0;
  }
  if (i + n > s.size()) return 0;
  for (size_t k = 1; k < n; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b(i + k) & 0x3F);
  }
  if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF))) return 0;
  if (cp >= 0xD800 && cp <= 0xDFFF) return 0;
  return n;
}

}  // namespace

void JsonWriter::string(std::string_view text) {
  buf_.push_back('"');
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    switch (c) {
      case '"':
        buf_.append("\\\"");
        ++i;
        continue;
      case '\\':
        buf_.append("\\\\");
        ++i;
        continue;
      case '\n':
        buf_.append("\\n");
        ++i;
        continue;
      case '\r':
        buf_.append("\\r");
        ++i;
        continue;
      case '\t':
        buf_.append("\\t");
        ++i;
        continue;
      default:
        break;
    }
    if (c < 0x20) {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\u%04x", c);
      buf_.append(esc);
      ++i;
      continue;
    }
    const size_t n = utf8Length(text, i);
    if (n == 0) {
      buf_.append("\xEF\xBF\xBD");
      ++i;
    } else {
      buf_.append(text.substr(i, n));
      i += n;
    }
  }
  buf_.push_back('"');
  if (buf_.size() >= kFlushAt) flush();
}

void JsonWriter::number(double value) {
  if (!std::isfinite(value)) {
    raw("null");
    return;
  }
  char text[32];
  auto [end, ec] = std::to_chars(text, text + sizeof text, value);
  raw(std::string_view(text, size_t(end - text)));
}

void JsonWriter::integer(long long value) {
  char text[24];
  auto [end, ec] = std::to_chars(text, text + sizeof text, value);
  raw(std::string_view(text, size_t(end - text)));
}

bool JsonWriter::flush() {
  if (!buf_.empty() && !failed_) {
    if (std::fwrite(buf_.data(), 1, buf_.size(), out_) != buf_.size()) failed_ = true;
  }
  buf_.clear();
  if (std::fflush(out_) != 0) failed_ = true;
  return !failed_;
}

}  // namespace tw::cli
