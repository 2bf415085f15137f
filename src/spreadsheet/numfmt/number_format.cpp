#include "spreadsheet/numfmt/number_format.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <functional>
#include <unordered_map>

#include "spreadsheet/numfmt/detail/number_format_code.h"

namespace tw::sheet {
namespace {

using namespace numfmt;

// ---- decimal digits -----------------------------------------------------------------------------

// A value as a spreadsheet holds it: at most 15 significant decimal digits, so that 1.005 is 1.005
// and 0.1+0.2 is 0.3 before any rounding for display.
struct Decimal {
  char digits[16] = {};  // significant digits, no trailing zeros
  int count = 0;         // 0 for zero
  int exp10 = 0;         // value = d0.d1d2... x 10^exp10
};

Decimal toDecimal(double x) {  // x >= 0 and finite
  Decimal d;
  if (x == 0) return d;
  char buf[40];
  const auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific, 14);
  const char* p = buf;
  d.digits[d.count++] = *p++;
  if (*p == '.')
    for (++p; *p != 'e'; ++p) d.digits[d.count++] = *p;
  ++p;
  if (*p == '+') ++p;
  std::from_chars(p, r.ptr, d.exp10);
  while (d.count > 1 && d.digits[d.count - 1] == '0') --d.count;
  return d;
}

// Splits `d` with `pointPos` digits before the decimal point, rounded half away from zero to
// `fracDigits` decimals: `ip` gets the integer digits (empty for zero), `fp` exactly `fracDigits`
// digits. Returns true when rounding carried into a new leading digit (9.99 -> 10.0).
bool roundSplit(const Decimal& d, int pointPos, int fracDigits, std::string& ip, std::string& fp) {
  ip.clear();
  fp.clear();
  const long keep = static_cast<long>(pointPos) + fracDigits;
  if (d.count == 0 || keep < 0) {
    fp.assign(static_cast<size_t>(fracDigits), '0');
    return false;
  }
  std::string digits;
  bool carried = false;
  if (keep < d.count) {
    digits.assign(d.digits, static_cast<size_t>(keep));
    if (d.digits[keep] >= '5') {
      long k = keep - 1;
      while (k >= 0 && digits[static_cast<size_t>(k)] == '9') digits[static_cast<size_t>(k--)] = '0';
      if (k >= 0) {
        ++digits[static_cast<size_t>(k)];
      } else {
        digits.insert(digits.begin(), '1');
        ++pointPos;
        carried = true;
      }
    }
  } else {
    digits.assign(d.digits, static_cast<size_t>(d.count));
    digits.append(static_cast<size_t>(keep - d.count), '0');
  }
  if (pointPos > 0) {
    ip.assign(digits, 0, static_cast<size_t>(pointPos));
    fp.assign(digits, static_cast<size_t>(pointPos));
  } else {
    fp.assign(static_cast<size_t>(-pointPos), '0');
    fp += digits;
  }
  // A value that rounded to zero has no integer digits.
  if (ip.find_first_not_of('0') == std::string::npos) ip.clear();
  return carried;
}

void appendGeneral(double value, std::string& out) {
  if (!std::isfinite(value)) {
    out += "#NUM!";
    return;
  }
  if (value == 0) {
    out += '0';
    return;
  }
  if (value < 0) out += '-';
  const Decimal d = toDecimal(std::fabs(value));
  if (d.exp10 >= -9 && d.exp10 <= 14) {
    if (d.exp10 >= 0) {
      for (int i = 0; i <= d.exp10; ++i) out += i < d.count ? d.digits[i] : '0';
      if (d.count > d.exp10 + 1) {
        out += '.';
        out.append(d.digits + d.exp10 + 1, static_cast<size_t>(d.count - d.exp10 - 1));
      }
    } else {
      out += "0.";
      out.append(static_cast<size_t>(-d.exp10 - 1), '0');
      out.append(d.digits, static_cast<size_t>(d.count));
    }
    return;
  }
  out += d.digits[0];
  if (d.count > 1) {
    out += '.';
    out.append(d.digits + 1, static_cast<size_t>(d.count - 1));
  }
  out += d.exp10 < 0 ? "E-" : "E+";
  const int e = std::abs(d.exp10);
  if (e < 10) out += '0';
  out += std::to_string(e);
}

// ---- numbers ------------------------------------------------------------------------------------

// The digit that a placeholder shows at position k (0 = units) of `digits`, padded as the
// placeholder says; with `grouping`, the thousands separator after it. The leftmost placeholder
// also takes every digit that has no placeholder of its own.
void appendPositional(std::string& out, const std::string& digits, int placeholders, const Token& t,
                      bool grouping) {
  const int len = static_cast<int>(digits.size());
  auto emit = [&](int k, char ph) {
    const char c = k < len ? digits[static_cast<size_t>(len - 1 - k)] : ph == '0' ? '0' : ph == '?' ? ' ' : 0;
    if (!c) return;
    out += c;
    if (grouping && k > 0 && k % 3 == 0) out += c == ' ' ? ' ' : ',';
  };
  const int k = placeholders - 1 - t.index;
  if (t.index == 0)
    for (int j = len - 1; j > k; --j) emit(j, '0');
  emit(k, t.ch);
}

// Numerator and denominator closest to x with a denominator of at most maxDen (continued fractions).
// Kept in doubles, exact while x * maxDen stays below 2^53, which the caller sees to.
void bestFraction(double x, double maxDen, double& num, double& den) {
  double h0 = 0, h1 = 1, k0 = 1, k1 = 0;
  double r = x;
  for (int step = 0; step < 64; ++step) {
    const double a = std::floor(r);
    const double k2 = a * k1 + k0;
    if (k2 > maxDen) {
      const double t = std::floor((maxDen - k0) / k1);  // the best semiconvergent
      const double hs = t * h1 + h0, ks = t * k1 + k0;
      if (ks > 0 && std::fabs(x - hs / ks) < std::fabs(x - h1 / k1)) h1 = hs, k1 = ks;
      break;
    }
    const double h2 = a * h1 + h0;
    h0 = h1, h1 = h2, k0 = k1, k1 = k2;
    const double rest = r - a;
    if (rest < 1e-12) break;
    r = 1 / rest;
  }
  num = h1;
  den = k1 > 0 ? k1 : 1;
}

std::string integerDigits(double whole) {
  std::string ip, fp;
  const Decimal d = toDecimal(whole);
  roundSplit(d, d.exp10 + 1, 0, ip, fp);
  return ip;
}

// Tokens that show the same in every kind of section: literal text, fill and spaces.
bool appendLayout(const Token& t, std::string& out) {
  switch (t.kind) {
    case TokenKind::Literal:
    case TokenKind::Fill:
      out += t.text;
      return true;
    case TokenKind::Space:
      out += ' ';
      return true;
    default:
      return false;
  }
}

// The digits a number section shows, worked out before its tokens are walked.
struct NumberDigits {
  std::string ip, fp;   // integer and fraction digits
  std::string expText;  // the exponent's digits, padded
  std::string numText, denText;
  int exponent = 0;
  bool blankFraction = false;  // a whole number under a fraction: spaces where the fraction goes
};

void splitScientific(const Section& sec, double x, NumberDigits& n) {
  const int digits = sec.integerDigits;
  auto exponentFor = [&](int e10) {
    if (sec.engineering) return (e10 >= 0 ? e10 / digits : -((-e10 + digits - 1) / digits)) * digits;
    return e10 - (digits > 0 ? digits - 1 : -1);
  };
  Decimal d = toDecimal(x);
  if (d.count > 0) {
    n.exponent = exponentFor(d.exp10);
    if (roundSplit(d, d.exp10 - n.exponent + 1, sec.fractionDigits, n.ip, n.fp)) {
      Decimal one;
      one.digits[0] = '1';
      one.count = 1;
      one.exp10 = d.exp10 + 1;
      n.exponent = exponentFor(one.exp10);
      roundSplit(one, one.exp10 - n.exponent + 1, sec.fractionDigits, n.ip, n.fp);
    }
  } else {
    n.fp.assign(static_cast<size_t>(sec.fractionDigits), '0');
  }
  n.expText = std::to_string(std::abs(n.exponent));
  if (static_cast<int>(n.expText.size()) < sec.exponentDigits)
    n.expText.insert(0, static_cast<size_t>(sec.exponentDigits) - n.expText.size(), '0');
}

void splitFraction(const Section& sec, double x, NumberDigits& n) {
  const bool hasWhole = sec.integerDigits > 0;
  double whole = hasWhole ? std::floor(x) : 0;
  const double part = x - whole;
  double num = 0, den = 1;
  if (sec.fixedDenominator > 0) {
    den = static_cast<double>(sec.fixedDenominator);
    num = std::round(part * den);
  } else {
    double maxDen = 1;
    for (int i = 0; i < std::min(sec.denominatorDigits, 9); ++i) maxDen *= 10;
    maxDen = std::max(maxDen - 1, 1.0);
    if (part * maxDen < 1e15)
      bestFraction(part, maxDen, num, den);
    else
      num = std::round(part);  // too large for any fraction to matter
  }
  if (hasWhole && num >= den) whole += 1, num = 0;
  n.ip = integerDigits(whole);
  if (hasWhole && num == 0) {
    n.blankFraction = true;
    if (n.ip.empty()) n.ip = "0";
  }
  n.numText = num == 0 ? "0" : integerDigits(num);
  n.denText = integerDigits(den);
}

// An optional placeholder past the digits: '0' shows a zero, '?' a space, '#' nothing.
void appendPadding(const Token& t, std::string& out) {
  if (t.ch != '#') out += t.ch == '0' ? '0' : ' ';
}

void appendDenominatorDigit(const Section& sec, const Token& t, const NumberDigits& n, std::string& out) {
  if (n.blankFraction) {
    out += ' ';
  } else if (t.index + 1 == static_cast<uint32_t>(sec.denominatorDigits) && n.denText.size() > t.index) {
    out.append(n.denText, t.index);
  } else if (t.index < n.denText.size()) {
    out += n.denText[t.index];
  } else {
    appendPadding(t, out);
  }
}

// `lastNonZero`: the last fraction digit that is not a trailing zero.
void appendDigit(const Section& sec, const Token& t, const NumberDigits& n, size_t lastNonZero,
                 std::string& out) {
  switch (t.zone) {
    case Zone::Integer:
      appendPositional(out, n.ip, sec.integerDigits, t, sec.grouping);
      break;
    case Zone::Fraction:
      if (lastNonZero != std::string::npos && t.index <= lastNonZero)
        out += n.fp[t.index];
      else
        appendPadding(t, out);
      break;
    case Zone::Exponent:
      if (t.index == 0) out += n.expText;
      break;
    case Zone::Numerator:
      if (n.blankFraction)
        out += ' ';
      else
        appendPositional(out, n.numText, sec.numeratorDigits, t, false);
      break;
    case Zone::Denominator:
      appendDenominatorDigit(sec, t, n, out);
      break;
  }
}

void appendNumberTokens(const Section& sec, double x, const NumberDigits& n, std::string& out) {
  const size_t lastNonZero = n.fp.find_last_not_of('0');
  bool integerShown = sec.integerDigits > 0;
  for (const Token& t : sec.tokens) {
    if (appendLayout(t, out)) continue;
    switch (t.kind) {
      case TokenKind::Digit:
        appendDigit(sec, t, n, lastNonZero, out);
        break;
      case TokenKind::General:
        appendGeneral(x, out);
        break;
      case TokenKind::Percent:
        out += '%';
        break;
      case TokenKind::Point:
        if (!integerShown) out += n.ip, integerShown = true;
        out += '.';
        break;
      case TokenKind::Exponent:
        out += t.text;
        if (n.exponent < 0)
          out += '-';
        else if (t.ch == '+')
          out += '+';
        break;
      case TokenKind::Slash:
        out += n.blankFraction ? ' ' : '/';
        break;
      case TokenKind::FixedDenominator:
        if (n.blankFraction)
          out.append(t.text.size(), ' ');
        else
          out += t.text;
        break;
      default:
        break;
    }
  }
}

void renderNumber(const Section& sec, double x, bool minus, std::string& out) {
  for (int i = 0; i < sec.percents; ++i) x *= 100;
  for (int i = 0; i < sec.thousandsScale; ++i) x /= 1000;
  if (!std::isfinite(x)) {  // scaled past the largest number
    out += "#NUM!";
    return;
  }
  if (minus) out += '-';
  NumberDigits n;
  if (sec.scientific) {
    splitScientific(sec, x, n);
  } else if (sec.fraction) {
    splitFraction(sec, x, n);
  } else {
    const Decimal d = toDecimal(x);
    roundSplit(d, d.exp10 + 1, sec.fractionDigits, n.ip, n.fp);
  }
  appendNumberTokens(sec, x, n, out);
}

// ---- dates and times ----------------------------------------------------------------------------

constexpr const char* kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                   "July",    "August",   "September", "October", "November", "December"};
constexpr const char* kDays[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                 "Thursday", "Friday", "Saturday"};

int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void civilFromDays(int64_t z, int& y, int& m, int& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(static_cast<int64_t>(yoe) + era * 400 + (m <= 2));
}

struct DateParts {
  int year = 1900, month = 1, day = 0, weekday = 0;  // weekday 0 = Sunday
};

// Serial day -> calendar day. In the 1900 system serial 60 is 29 February 1900, a day that never
// was, kept because the first spreadsheets counted 1900 as a leap year; serial 0 shows as 0 January.
DateParts dateFromSerialDay(int64_t day, bool date1904) {
  DateParts p;
  if (date1904) {
    civilFromDays(daysFromCivil(1904, 1, 1) + day, p.year, p.month, p.day);
    p.weekday = static_cast<int>((day + 5) % 7);
    return p;
  }
  p.weekday = static_cast<int>((day + 6) % 7);
  if (day == 0) return p;
  if (day == 60) {
    p.month = 2, p.day = 29;
    return p;
  }
  civilFromDays(daysFromCivil(1899, 12, day < 60 ? 31 : 30) + day, p.year, p.month, p.day);
  return p;
}

void appendPadded(std::string& out, int64_t v, int width) {
  const std::string s = std::to_string(v);
  if (static_cast<int>(s.size()) < width) out.append(static_cast<size_t>(width) - s.size(), '0');
  out += s;
}

// The parts of a serial that a date section shows.
struct Moment {
  int64_t total = 0;  // in units since day 0
  int64_t units = 1;  // per second: 10^subSecondDigits
  int64_t sub = 0;    // the units past the second
  int hour = 0, minute = 0, second = 0;
  DateParts date;
};

// False when the value is no day a calendar can show (before the first day or after 9999).
bool momentOf(const Section& sec, double serial, bool negative, bool date1904, Moment& m) {
  if (negative && !sec.elapsed) return false;
  if (!sec.elapsed && serial >= (date1904 ? 2957004.0 : 2958466.0)) return false;
  for (int i = 0; i < sec.subSecondDigits; ++i) m.units *= 10;
  const double scaled = std::fabs(serial) * 86400.0 * static_cast<double>(m.units);
  if (!(scaled < 9e18)) return false;
  m.total = std::llround(scaled);
  const int64_t perDay = 86400 * m.units;
  const int64_t secs = (m.total % perDay) / m.units;
  m.sub = m.total % m.units;
  m.hour = static_cast<int>(secs / 3600);
  m.minute = static_cast<int>(secs / 60 % 60);
  m.second = static_cast<int>(secs % 60);
  m.date = dateFromSerialDay(m.total / perDay, date1904);
  return true;
}

// Two digits for "dd", "hh" ...; as many as it takes for "d", "h" ...
int widthOf(const Token& t) {
  return t.width >= 2 ? 2 : 1;
}

// False when the token is no part of the calendar day.
bool appendDayPart(const Token& t, const DateParts& date, std::string& out) {
  switch (t.kind) {
    case TokenKind::Year:
      if (t.width <= 2)
        appendPadded(out, date.year % 100, 2);
      else
        appendPadded(out, date.year, 4);
      return true;
    case TokenKind::Month:
      appendPadded(out, date.month, widthOf(t));
      return true;
    case TokenKind::MonthName: {
      const char* name = kMonths[date.month - 1];
      if (t.width == 3)
        out.append(name, 3);
      else if (t.width == 5)
        out += name[0];
      else
        out += name;
      return true;
    }
    case TokenKind::Day:
      appendPadded(out, date.day, widthOf(t));
      return true;
    case TokenKind::DayName:
      if (t.width == 3)
        out.append(kDays[date.weekday], 3);
      else
        out += kDays[date.weekday];
      return true;
    default:
      return false;
  }
}

void appendTimePart(const Section& sec, const Token& t, const Moment& m, std::string& out) {
  switch (t.kind) {
    case TokenKind::Hour:
      appendPadded(out, sec.twelveHour ? (m.hour % 12 == 0 ? 12 : m.hour % 12) : m.hour, widthOf(t));
      break;
    case TokenKind::Minute:
      appendPadded(out, m.minute, widthOf(t));
      break;
    case TokenKind::Second:
      appendPadded(out, m.second, widthOf(t));
      break;
    case TokenKind::SubSecond:
      out += '.';
      appendPadded(out, m.sub, t.width);
      break;
    case TokenKind::AmPm:
      if (t.text.size() == 5)
        out += m.hour < 12 ? "AM" : "PM";  // in capitals however it is written
      else
        out += t.text[m.hour < 12 ? 0 : 2];  // A/P keeps its case
      break;
    case TokenKind::ElapsedHours:
      appendPadded(out, m.total / (3600 * m.units), t.width);
      break;
    case TokenKind::ElapsedMinutes:
      appendPadded(out, m.total / (60 * m.units), t.width);
      break;
    case TokenKind::ElapsedSeconds:
      appendPadded(out, m.total / m.units, t.width);
      break;
    default:
      break;
  }
}

// False when the value is no day a calendar can show (before the first day or after 9999).
bool renderDate(const Section& sec, double serial, bool minus, bool date1904, std::string& out) {
  const bool negative = minus || serial < 0;
  Moment m;
  if (!momentOf(sec, serial, negative, date1904, m)) return false;
  if (negative) out += '-';
  for (const Token& t : sec.tokens) {
    if (appendLayout(t, out) || appendDayPart(t, m.date, out)) continue;
    if (t.kind == TokenKind::General)
      appendGeneral(serial, out);
    else
      appendTimePart(sec, t, m, out);
  }
  return true;
}

void renderText(const Section& sec, std::string_view text, std::string& out) {
  for (const Token& t : sec.tokens) {
    if (appendLayout(t, out)) continue;
    switch (t.kind) {
      case TokenKind::Text:
        out += text;
        break;
      default:
        break;
    }
  }
}

// ---- codes --------------------------------------------------------------------------------------

bool isGeneral(std::string_view code) {
  if (code.empty()) return true;
  if (code.size() != 7) return false;
  constexpr std::string_view g = "general";
  for (size_t i = 0; i < 7; ++i)
    if ((code[i] | 0x20) != g[i]) return false;
  return true;
}

// Built-in formats 14 and 22 follow the system's short date: the codes that name them show as an
// English (United States) system shows them, with a four-digit year.
std::string_view shownCode(std::string_view code) {
  if (code == "mm-dd-yy") return "m/d/yyyy";
  if (code == "m/d/yy h:mm") return "m/d/yyyy h:mm";
  return code;
}

struct CodeHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

// Parsed once per thread and code: a workbook has few codes and each is used for many cells.
const FormatCode& parsed(std::string_view code) {
  thread_local std::unordered_map<std::string, FormatCode, CodeHash, std::equal_to<>> cache;
  const auto it = cache.find(code);
  if (it != cache.end()) return it->second;
  if (cache.size() >= 1024) cache.clear();  // only a hostile file has this many codes
  return cache.emplace(std::string(code), parseFormatCode(shownCode(code))).first->second;
}

// The section that shows `value`, and whether a minus sign goes in front of it.
const Section* pickSection(const FormatCode& fc, double value, bool& minus) {
  const std::vector<Section>& s = fc.numeric;
  minus = false;
  if (!fc.anyCondition) {
    if (s.size() == 1 || value > 0 || (value == 0 && s.size() == 2)) {
      minus = value < 0;
      return &s[0];
    }
    if (value < 0) return &s[1];
    return &s[2];
  }
  for (const Section& sec : s) {
    if (!conditionHolds(sec, value)) continue;
    // A section meant for negative numbers shows them without a sign, as the default second one does.
    const bool forNegatives =
        (sec.compare == Compare::Less || sec.compare == Compare::LessEqual) && sec.operand <= 0;
    minus = value < 0 && !forNegatives;
    return &sec;
  }
  return nullptr;
}

}  // namespace

std::string formatNumber(double value, std::string_view code, bool date1904) {
  std::string out;
  if (isGeneral(code) || !std::isfinite(value)) {
    appendGeneral(value, out);
    return out;
  }
  const FormatCode& fc = parsed(code);
  bool minus = false;
  const Section* sec = fc.numeric.empty() ? nullptr : pickSection(fc, value, minus);
  if (sec == nullptr || sec->kind == SectionKind::Text) {
    appendGeneral(value, out);
    return out;
  }
  if (sec->kind == SectionKind::Date) {
    if (!renderDate(*sec, std::fabs(value), minus, date1904, out)) {
      out.clear();
      appendGeneral(value, out);
    }
    return out;
  }
  out.reserve(24);
  renderNumber(*sec, std::fabs(value), minus, out);
  return out;
}

std::string formatText(std::string_view text, std::string_view code) {
  if (isGeneral(code)) return std::string(text);
  const FormatCode& fc = parsed(code);
  if (!fc.hasTextSection) return std::string(text);
  std::string out;
  renderText(fc.text, text, out);
  return out;
}

bool isDateFormat(std::string_view code) {
  return !isGeneral(code) && parsed(code).isDate;
}

std::string builtinFormatCode(int id) {
  // The codes of the built-in formats as an English (United States) system names them.
  static const std::unordered_map<int, std::string_view> kBuiltin = {
      {0, "General"},
      {1, "0"},
      {2, "0.00"},
      {3, "#,##0"},
      {4, "#,##0.00"},
      {5, "\"$\"#,##0_);\\(\"$\"#,##0\\)"},
      {6, "\"$\"#,##0_);[Red]\\(\"$\"#,##0\\)"},
      {7, "\"$\"#,##0.00_);\\(\"$\"#,##0.00\\)"},
      {8, "\"$\"#,##0.00_);[Red]\\(\"$\"#,##0.00\\)"},
      {9, "0%"},
      {10, "0.00%"},
      {11, "0.00E+00"},
      {12, "# ?/?"},
      {13,
       "# ?"
       "?/??"},  // split: "??/" would be a trigraph
      {14, "mm-dd-yy"},
      {15, "d-mmm-yy"},
      {16, "d-mmm"},
      {17, "mmm-yy"},
      {18, "h:mm AM/PM"},
      {19, "h:mm:ss AM/PM"},
      {20, "h:mm"},
      {21, "h:mm:ss"},
      {22, "m/d/yy h:mm"},
      {37, "#,##0 ;(#,##0)"},
      {38, "#,##0 ;[Red](#,##0)"},
      {39, "#,##0.00;(#,##0.00)"},
      {40, "#,##0.00;[Red](#,##0.00)"},
      {41, "_(* #,##0_);_(* \\(#,##0\\);_(* \"-\"_);_(@_)"},
      {42, "_(\"$\"* #,##0_);_(\"$\"* \\(#,##0\\);_(\"$\"* \"-\"_);_(@_)"},
      {43, "_(* #,##0.00_);_(* \\(#,##0.00\\);_(* \"-\"??_);_(@_)"},
      {44, "_(\"$\"* #,##0.00_);_(\"$\"* \\(#,##0.00\\);_(\"$\"* \"-\"??_);_(@_)"},
      {45, "mm:ss"},
      {46, "[h]:mm:ss"},
      {47, "mmss.0"},
      {48, "##0.0E+0"},
      {49, "@"},
  };
  const auto it = kBuiltin.find(id);
  return it == kBuiltin.end() ? std::string() : std::string(it->second);
}

bool formatIsoDate(double value, bool date1904, char* out) {
  constexpr double kLastDay = 2958465;  // 9999-12-31 in the 1900 system
  if (!(value >= 1 && value <= kLastDay - (date1904 ? 1462 : 0))) return false;
  const auto day = int64_t(value);
  if (double(day) != value) return false;
  const DateParts p = dateFromSerialDay(day, date1904);
  auto put = [&out](int v, int width) {
    for (int i = width - 1; i >= 0; --i, v /= 10) out[i] = char('0' + v % 10);
    out += width;
  };
  put(p.year, 4);
  *out++ = '-';
  put(p.month, 2);
  *out++ = '-';
  put(p.day, 2);
  return true;
}

}  // namespace tw::sheet
