// Text functions. Positions and lengths count characters, not the UTF-8 bytes that hold them.
#include <cmath>

#include "spreadsheet/calc/detail/criteria.h"
#include "spreadsheet/calc/detail/functions.h"
#include "spreadsheet/numfmt/number_format.h"

namespace tw::sheet::calc {

namespace {

bool continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

size_t charCount(std::string_view s) {
  size_t n = 0;
  for (char c : s) n += !continuation(c);
  return n;
}

// Byte offset of character `i` (0-based), or the size when the text is shorter.
size_t byteOf(std::string_view s, size_t i) {
  size_t b = 0;
  while (b < s.size() && i > 0) {
    ++b;
    while (b < s.size() && continuation(s[b])) ++b;
    --i;
  }
  return b;
}

std::string substr(std::string_view s, size_t start, size_t count) {
  const size_t b = byteOf(s, start);
  const size_t e = b + byteOf(s.substr(b), count);
  return std::string(s.substr(b, e - b));
}

size_t count(Call& c, size_t i, double fallback) {
  const double n = std::trunc(c.number(i, fallback));
  if (n < 0) fail(ErrorCode::Value);
  return size_t(std::min(n, 1e9));
}

void needArgs(const Call& c, size_t least, size_t most) {
  if (c.size() < least || c.size() > most) fail(ErrorCode::Value);
}

Value left(Call& c) {
  needArgs(c, 1, 2);
  return Value::str(substr(c.text(0), 0, count(c, 1, 1)));
}
Value right(Call& c) {
  needArgs(c, 1, 2);
  const std::string s = c.text(0);
  const size_t n = count(c, 1, 1), len = charCount(s);
  return Value::str(substr(s, n >= len ? 0 : len - n, n));
}
Value mid(Call& c) {
  needArgs(c, 3, 3);
  const std::string s = c.text(0);
  const double start = std::trunc(c.number(1));
  if (start < 1) return Value::err(ErrorCode::Value);
  return Value::str(substr(s, size_t(std::min(start, 1e9)) - 1, count(c, 2, 0)));
}
Value len(Call& c) {
  needArgs(c, 1, 1);
  return Value::num(double(charCount(c.text(0))));
}

Value findText(Call& c, bool search) {
  needArgs(c, 2, 3);
  const std::string needle = c.text(0), hay = c.text(1);
  const double start = std::trunc(c.number(2, 1));
  if (start < 1 || start > double(charCount(hay)) + 1) return Value::err(ErrorCode::Value);
  const size_t from = byteOf(hay, size_t(start) - 1);
  size_t at;
  if (search) {
    at = wildcardFind(needle, hay, from, nullptr);
  } else {
    at = hay.find(needle, from);
  }
  if (at == std::string::npos) return Value::err(ErrorCode::Value);
  return Value::num(double(charCount(std::string_view(hay).substr(0, at)) + 1));
}
Value find(Call& c) { return findText(c, false); }
Value search(Call& c) { return findText(c, true); }

Value substitute(Call& c) {
  needArgs(c, 3, 4);
  const std::string s = c.text(0), from = c.text(1), to = c.text(2);
  const double which = c.size() > 3 ? std::trunc(c.number(3)) : 0;
  if (c.size() > 3 && which < 1) return Value::err(ErrorCode::Value);
  if (from.empty()) return Value::str(s);
  std::string out;
  size_t pos = 0, n = 0;
  for (size_t at; (at = s.find(from, pos)) != std::string::npos; pos = at + from.size()) {
    out.append(s, pos, at - pos);
    out += (which == 0 || double(++n) == which) ? to : from;
  }
  out.append(s, pos);
  return Value::str(std::move(out));
}

Value replace(Call& c) {
  needArgs(c, 4, 4);
  const std::string s = c.text(0);
  const double start = std::trunc(c.number(1));
  if (start < 1) return Value::err(ErrorCode::Value);
  const size_t n = count(c, 2, 0);
  const std::string with = c.text(3);
  const size_t b = byteOf(s, size_t(std::min(start, 1e9)) - 1);
  const size_t e = b + byteOf(std::string_view(s).substr(b), n);
  return Value::str(s.substr(0, b) + with + s.substr(e));
}

// Case mapping for ASCII and the Latin-1 letters, which is what nearly all data needs.
std::string mapCase(std::string_view s, bool upper, bool proper) {
  std::string out;
  out.reserve(s.size());
  bool afterLetter = false;
  for (size_t i = 0; i < s.size(); ++i) {
    const unsigned char ch = static_cast<unsigned char>(s[i]);
    const bool up = proper ? !afterLetter : upper;
    if (ch < 0x80) {
      const bool letter = std::isalpha(ch);
      out += char(letter ? (up ? std::toupper(ch) : std::tolower(ch)) : ch);
      afterLetter = letter;
    } else if (ch == 0xC3 && i + 1 < s.size()) {
      unsigned char next = static_cast<unsigned char>(s[i + 1]);
      const bool lower = next >= 0xA0 && next <= 0xBE && next != 0xB7;
      const bool capital = next >= 0x80 && next <= 0x9E && next != 0x97;
      if (up && lower) next = static_cast<unsigned char>(next - 0x20);
      if (!up && capital) next = static_cast<unsigned char>(next + 0x20);
      out += char(ch);
      out += char(next);
      ++i;
      afterLetter = lower || capital;
    } else {
      out += char(ch);
      afterLetter = continuation(char(ch)) ? afterLetter : ch >= 0xC0;
    }
  }
  return out;
}
Value upper(Call& c) {
  needArgs(c, 1, 1);
  return Value::str(mapCase(c.text(0), true, false));
}
Value lower(Call& c) {
  needArgs(c, 1, 1);
  return Value::str(mapCase(c.text(0), false, false));
}
Value proper(Call& c) {
  needArgs(c, 1, 1);
  return Value::str(mapCase(c.text(0), false, true));
}

Value trim(Call& c) {
  needArgs(c, 1, 1);
  const std::string s = c.text(0);
  std::string out;
  for (char ch : s) {
    if (ch == ' ' && (out.empty() || out.back() == ' ')) continue;
    out += ch;
  }
  if (!out.empty() && out.back() == ' ') out.pop_back();
  return Value::str(std::move(out));
}

Value concatenate(Call& c) {
  std::string out;
  for (size_t i = 0; i < c.size(); ++i) out += c.text(i);
  return Value::str(std::move(out));
}

Value concat(Call& c) {
  std::string out;
  c.each(0, [&](const Value& v, bool) { out += toText(v); });
  return Value::str(std::move(out));
}

Value textJoin(Call& c) {
  needArgs(c, 3, 255);
  const std::string delimiter = c.text(0);
  const bool skipEmpty = c.boolean(1);
  std::string out;
  bool first = true;
  for (size_t i = 2; i < c.size(); ++i) {
    auto add = [&](const Value& v, bool) {
      const std::string t = toText(v);
      if (skipEmpty && t.empty()) return;
      if (!first) out += delimiter;
      out += t;
      first = false;
    };
    const Value v = c.arg(i);
    if (v.kind == Kind::Reference && skipEmpty) {
      forEachCell(c.ctx, v.ref, [&](uint32_t, uint32_t, const Value& cell) { add(cell, false); });
    } else if (v.kind == Kind::Reference) {
      // Blanks inside the range count as empty texts, each with its delimiter.
      const Grid g = gridOf(c.ctx, v);
      if (size_t(g.rows) * g.cols > 32767) return Value::err(ErrorCode::Value);
      for (uint32_t r = 0; r < g.rows; ++r)
        for (uint32_t k = 0; k < g.cols; ++k) add(g.at(r, k), false);
    } else if (v.kind == Kind::Array) {
      for (const Value& e : v.array->values) add(e, false);
    } else {
      add(v, true);
    }
  }
  return Value::str(std::move(out));
}

Value text(Call& c) {
  needArgs(c, 2, 2);
  const Value v = c.scalar(0);
  const std::string format = c.text(1);
  if (v.kind == Kind::Text) {
    if (auto n = parseNumberText(v.text, c.ctx.wb.date1904)) return Value::str(formatNumber(*n, format, c.ctx.wb.date1904));
    return Value::str(formatText(v.text, format));
  }
  return Value::str(formatNumber(toNumber(c.ctx, v), format, c.ctx.wb.date1904));
}

Value value(Call& c) {
  needArgs(c, 1, 1);
  const Value v = c.scalar(0);
  if (v.kind == Kind::Number) return v;
  if (v.kind == Kind::Blank) return Value::num(0);
  if (v.kind == Kind::Text) {
    if (auto n = parseNumberText(v.text, c.ctx.wb.date1904)) return Value::num(*n);
  }
  return Value::err(ErrorCode::Value);
}

Value exact(Call& c) {
  needArgs(c, 2, 2);
  return Value::boolean_(c.text(0) == c.text(1));
}

Value rept(Call& c) {
  needArgs(c, 2, 2);
  const std::string s = c.text(0);
  const size_t n = count(c, 1, 0);
  if (s.size() * n > 32767) return Value::err(ErrorCode::Value);
  std::string out;
  for (size_t i = 0; i < n; ++i) out += s;
  return Value::str(std::move(out));
}

constexpr FunctionEntry kText[] = {
    {"LEFT", left},       {"RIGHT", right},     {"MID", mid},         {"LEN", len},
    {"FIND", find},       {"SEARCH", search},   {"SUBSTITUTE", substitute}, {"REPLACE", replace},
    {"UPPER", upper},     {"LOWER", lower},     {"PROPER", proper},   {"TRIM", trim},
    {"CONCATENATE", concatenate}, {"CONCAT", concat}, {"TEXTJOIN", textJoin}, {"TEXT", text},
    {"VALUE", value},     {"EXACT", exact},     {"REPT", rept},
};

}  // namespace

std::span<const FunctionEntry> textFunctions() { return kText; }

}  // namespace tw::sheet::calc
