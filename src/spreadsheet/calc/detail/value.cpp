/*
 * Sets the rules by which values are built, read from text and compared. compareValues gives
 * blanks a type, orders unlike kinds by rank, and hands numbers to approxEqual and text to
 * compareText, which the parser also uses to match sheet names. parseNumberText tries a plain
 * number first, then a date, then a time. No state is kept between calls.
 */
#include "spreadsheet/calc/detail/value.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "spreadsheet/calc/detail/dates.h"
#include "spreadsheet/numfmt/number_format.h"

namespace tw::sheet::calc {

Value makeArray(uint32_t rows, uint32_t cols, std::vector<Value> values) {
  auto a = std::make_shared<Array>();
  a->rows = rows;
  a->cols = cols;
  a->values = std::move(values);
  Value v;
  v.kind = Kind::Array;
  v.array = std::move(a);
  return v;
}

// Equal to within a relative 2^-48, so 0.1+0.2 equals 0.3: they differ by about 5.6e-17, where the
// limit is about 1.1e-15. Zero equals only zero.
bool approxEqual(double a, double b) {
  if (a == b) return true;
  if (a == 0 || b == 0 || (a < 0) != (b < 0)) return false;
  const double d = std::fabs(a - b);
  return d < std::fabs(a) * 0x1p-48 && d < std::fabs(b) * 0x1p-48;
}

// Opposite values that nearly cancel give exactly 0, so (0.1+0.2) + -0.3 does not leave 5.6e-17
// behind.
double approxAdd(double a, double b) {
  if (((a < 0 && b > 0) || (a > 0 && b < 0)) && approxEqual(a, -b)) return 0.0;
  return a + b;
}

Value numberResult(double v) { return std::isfinite(v) ? Value::num(v) : Value::err(ErrorCode::Num); }

namespace {

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

std::optional<double> isoDateText(std::string_view s, bool date1904) {
  int y = 0, m = 0, d = 0;
  char sep1 = 0, sep2 = 0;
  std::string t(s);
  int used = 0;
  if (std::sscanf(t.c_str(), "%4d%c%2d%c%2d%n", &y, &sep1, &m, &sep2, &d, &used) == 5 &&
      size_t(used) == t.size() && sep1 == sep2 && (sep1 == '-' || sep1 == '/'))
    {
    // The added day lets 1900-02-29 through, a date spreadsheets count though the calendar lacks
    // it.
    if (m < 1 || m > 12 || d < 1 || d > daysInMonth(y, m) + (y == 1900 && m == 2)) return std::nullopt;
    return serialOf(y, m, d, date1904);
  }
  return std::nullopt;
}

std::optional<double> timeText(std::string_view s) {
  int h = 0, mi = 0, used = 0;
  std::string t(s);
  double sec = 0;
  if (std::sscanf(t.c_str(), "%2d:%2d%n", &h, &mi, &used) == 2 && mi < 60) {
    if (size_t(used) < t.size()) {
      int more = 0;
      if (std::sscanf(t.c_str() + used, ":%lf%n", &sec, &more) != 1 || size_t(used + more) != t.size() ||
          sec >= 60)
        return std::nullopt;
    }
    // Hours are not held below 24: 36:00 gives 129600 / 86400 = 1.5 days.
    return (h * 3600 + mi * 60 + sec) / 86400.0;
  }
  return std::nullopt;
}

}  // namespace

std::optional<double> parseNumberText(std::string_view text, bool date1904) {
  std::string_view s = trimmed(text);
  if (s.empty()) return std::nullopt;
  bool negative = false, percent = false;
  if (s.front() == '-' || s.front() == '+') {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  if (!s.empty() && s.front() == '$') s.remove_prefix(1);
  if (!s.empty() && s.back() == '%') {
    percent = true;
    s.remove_suffix(1);
  }
  s = trimmed(s);
  if (s.empty()) return std::nullopt;
  std::string digits;
  bool sawDigit = false;
  // By now "-$1,234.5%" is down to "1,234.5"; without its comma it reads as 1234.5, and the result
  // is -12.345.
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (c == ',') {
      if (!sawDigit || i + 1 >= s.size()) return std::nullopt;
      continue;
    }
    if (std::isdigit(static_cast<unsigned char>(c))) sawDigit = true;
    digits += c;
  }
  if (sawDigit) {
    char* end = nullptr;
    const double v = std::strtod(digits.c_str(), &end);
    // strtod also takes hexadecimal, nan and inf, which are not numbers here; the letters x and n
    // rule them out.
    if (end && *end == '\0' && digits.find_first_of("xXnN") == std::string::npos) {
      double r = percent ? v / 100 : v;
      return negative ? -r : r;
    }
  }
  // A minus or a percent sign makes sense only on a number, so -1:30 is not read as a time.
  if (negative || percent) return std::nullopt;
  if (auto d = isoDateText(s, date1904)) return d;
  if (auto t = timeText(s)) return t;
  return std::nullopt;
}

std::string numberText(double v) { return formatNumber(v, "General"); }

// Where one text is the start of the other, the shorter sorts first.
int compareText(std::string_view a, std::string_view b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const int x = std::tolower(static_cast<unsigned char>(a[i]));
    const int y = std::tolower(static_cast<unsigned char>(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

std::string upperText(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = char(std::toupper(static_cast<unsigned char>(c)));
  return r;
}

std::string lowerText(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = char(std::tolower(static_cast<unsigned char>(c)));
  return r;
}

namespace {

// Unlike kinds compare by this alone, so any number is below any text, and any text below FALSE.
int rank(Kind k) {
  switch (k) {
    case Kind::Number:
      return 0;
    case Kind::Text:
      return 1;
    case Kind::Boolean:
      return 2;
    default:
      return 3;
  }
}

// Makes a blank equal to 0, to empty text and to FALSE, depending on what it meets.
Value blankLike(const Value& other) {
  switch (other.kind) {
    case Kind::Text:
      return Value::str("");
    case Kind::Boolean:
      return Value::boolean_(false);
    default:
      return Value::num(0);
  }
}

}  // namespace

int compareValues(const Value& x, const Value& y) {
  const Value& a = x.kind == Kind::Blank ? blankLike(y) : x;
  // Built from a, not x: if both sides are blank, a is already 0 and b becomes 0 too, so they
  // compare equal.
  const Value b = y.kind == Kind::Blank ? blankLike(a) : y;
  if (a.kind != b.kind) return rank(a.kind) < rank(b.kind) ? -1 : 1;
  switch (a.kind) {
    case Kind::Number:
      return approxEqual(a.number, b.number) ? 0 : (a.number < b.number ? -1 : 1);
    case Kind::Text:
      return compareText(a.text, b.text);
    case Kind::Boolean:
      return int(a.boolean) - int(b.boolean);
    default:
      return 0;
  }
}

}  // namespace tw::sheet::calc
