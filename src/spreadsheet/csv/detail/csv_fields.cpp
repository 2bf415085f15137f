#include "spreadsheet/csv/detail/csv_fields.h"

#include <charconv>
#include <cmath>

#include "spreadsheet/numfmt/number_format.h"

namespace tw::sheet {

namespace {

// Every rendering of a format is compared with its field until this many matched; after that the
// format is trusted, unless one ever differed.
constexpr uint32_t kChecksBeforeTrust = 16;
constexpr size_t kMaxSignificantDigits = 15;
constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                             1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

bool isDigit(char c) { return c >= '0' && c <= '9'; }

int twoDigits(std::string_view s, size_t at) { return (s[at] - '0') * 10 + (s[at + 1] - '0'); }

bool allDigits(std::string_view s, size_t from, size_t to) {
  for (size_t i = from; i < to; ++i) {
    if (!isDigit(s[i])) return false;
  }
  return true;
}

// Days from 1970-01-01 of a proleptic Gregorian date.
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

bool leapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// Serial of a date in the 1900 date system. Dates before March 1900 stay text: the 1900 system
// counts a day that never was (29 February 1900) and would shift them.
bool dateSerial(int y, int m, int d, double& serial) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (m < 1 || m > 12 || d < 1) return false;
  if (d > kDays[m - 1] + (m == 2 && leapYear(y) ? 1 : 0)) return false;
  if (y < 1900 || (y == 1900 && m < 3)) return false;
  serial = double(daysFromCivil(y, unsigned(m), unsigned(d)) - daysFromCivil(1899, 12, 30));
  return true;
}

// Parses "hh:mm", "hh:mm:ss" (or with a one-digit hour) at the start of `s`; the day fraction.
bool timeOfDay(std::string_view s, double& fraction, bool& seconds, bool& shortHour) {
  shortHour = s.size() == 4 || s.size() == 7;
  size_t h = shortHour ? 1 : 2;
  if (s.size() != h + 3 && s.size() != h + 6) return false;
  if (!allDigits(s, 0, h) || s[h] != ':' || !allDigits(s, h + 1, h + 3)) return false;
  seconds = s.size() == h + 6;
  if (seconds && (s[h + 3] != ':' || !allDigits(s, h + 4, h + 6))) return false;
  int hours = shortHour ? s[0] - '0' : twoDigits(s, 0);
  int minutes = twoDigits(s, h + 1);
  int secs = seconds ? twoDigits(s, h + 4) : 0;
  if (hours > 23 || minutes > 59 || secs > 59) return false;
  fraction = (hours * 3600 + minutes * 60 + secs) / 86400.0;
  return true;
}

// A number as written in a field, taken apart: its digits for a parse, and how it was written.
struct ScannedNumber {
  char digits[64];
  size_t nd = 0;
  bool negative = false, intIsZero = false;
  size_t intDigits = 0, groups = 0, fracDigits = 0, fracLeadingZeros = 0;
  enum Kind { Plain, Percent, Exponent } kind = Plain;
};

// The integer part, perhaps in groups of three ("1234", "1,234,567"), from `i`; false when it is
// not one. `i` ends on what follows.
bool scanIntegerPart(std::string_view f, size_t& i, ScannedNumber& n) {
  const size_t intStart = i;
  size_t groupLen = 0;
  for (; i < f.size(); ++i) {
    if (isDigit(f[i])) {
      n.digits[n.nd++] = f[i];
      ++n.intDigits;
      ++groupLen;
    } else if (f[i] == ',') {
      if (groupLen == 0 || (n.groups == 0 ? groupLen > 3 : groupLen != 3)) return false;
      ++n.groups;
      groupLen = 0;
    } else {
      break;
    }
  }
  if (n.intDigits == 0 || (n.groups > 0 && groupLen != 3)) return false;
  if (f[intStart] == '0' && n.intDigits > 1) return false;  // "00123": a code, not a number
  n.intIsZero = n.intDigits == 1 && f[intStart] == '0';
  return true;
}

// The digits after a decimal point at `i`, if there is one.
bool scanFraction(std::string_view f, size_t& i, ScannedNumber& n) {
  if (i >= f.size() || f[i] != '.') return true;
  n.digits[n.nd++] = '.';
  for (++i; i < f.size() && isDigit(f[i]); ++i) {
    if (n.fracDigits == n.fracLeadingZeros && f[i] == '0') ++n.fracLeadingZeros;
    n.digits[n.nd++] = f[i];
    ++n.fracDigits;
  }
  return n.fracDigits > 0;
}

// What may end the number at `i`: nothing, a percent sign, or an exponent as a spreadsheet writes it
// ("1.5E+03": one leading digit, a sign, two digits or more without a leading zero).
bool scanSuffix(std::string_view f, size_t i, ScannedNumber& n) {
  if (i == f.size()) return true;
  if (f[i] == '%' && i + 1 == f.size() && n.groups == 0) {
    n.kind = ScannedNumber::Percent;
    return true;
  }
  if (f[i] == 'E' && n.groups == 0 && n.intDigits == 1 && !n.intIsZero && i + 4 <= f.size() &&
      (f[i + 1] == '+' || f[i + 1] == '-') && allDigits(f, i + 2, f.size()) &&
      (f.size() - i - 2 == 2 || f[i + 2] != '0')) {
    n.kind = ScannedNumber::Exponent;
    n.digits[n.nd++] = 'e';
    for (size_t k = i + 1; k < f.size(); ++k) n.digits[n.nd++] = f[k];
    return true;
  }
  return false;
}

bool scanNumber(std::string_view f, ScannedNumber& n) {
  size_t i = 0;
  n.negative = f[0] == '-';
  if (n.negative) ++i;
  if (!scanIntegerPart(f, i, n) || !scanFraction(f, i, n)) return false;
  const size_t significant = n.intIsZero ? n.fracDigits - n.fracLeadingZeros : n.intDigits + n.fracDigits;
  return significant <= kMaxSignificantDigits && scanSuffix(f, i, n);
}

bool valueOf(const ScannedNumber& n, double& value) {
  if (n.kind != ScannedNumber::Exponent && n.fracDigits < std::size(kPow10)) {
    // At most 15 digits, so both the digits as an integer and the power of ten are exact doubles and
    // one division rounds as correctly as a full parse.
    uint64_t whole = 0;
    for (size_t k = 0; k < n.nd; ++k) {
      if (n.digits[k] != '.') whole = whole * 10 + uint64_t(n.digits[k] - '0');
    }
    value = double(whole) / kPow10[n.fracDigits];
  } else {
    auto [end, ec] = std::from_chars(n.digits, n.digits + n.nd, value);
    if (ec != std::errc() || end != n.digits + n.nd || !std::isfinite(value)) return false;
  }
  if (n.negative) {
    if (value == 0) return false;  // "-0" shows as "0"
    value = -value;
  }
  return true;
}

std::string decimalsCode(const char* whole, size_t decimals) {
  std::string code = whole;
  if (decimals > 0) code.append(".").append(decimals, '0');
  return code;
}

}  // namespace

FieldTyper::Format& FieldTyper::formatFor(std::string_view code) {
  // A file uses a handful of formats over and over: those are compared before any hashing.
  for (Format* f : recentFormats_) {
    if (f && f->first == code) return *f;
  }
  auto it = formats_.find(code_.assign(code));
  // The style is made when a cell first takes the format: a workbook read holds only styles in use.
  if (it == formats_.end()) it = formats_.emplace(code_, FormatSlot{kNoStyle, 0, false}).first;
  recentFormats_[nextRecent_++ % recentFormats_.size()] = &*it;
  return *it;
}

bool FieldTyper::accept(double value, Format& format, std::string_view field, Cell& cell) {
  FormatSlot& slot = format.second;
  if (slot.mismatched || slot.checked < kChecksBeforeTrust) {
    if (formatNumber(value, format.first, wb_.date1904) != field) {
      slot.mismatched = true;
      return false;
    }
    ++slot.checked;
  }
  if (slot.style == kNoStyle) {
    Style style;
    style.numberFormat = format.first;
    slot.style = wb_.addStyle(style);
  }
  cell.type = CellType::Number;
  cell.number = value;
  cell.style = slot.style;
  return true;
}

bool FieldTyper::accept(double value, std::string_view code, std::string_view field, Cell& cell) {
  return accept(value, formatFor(code), field, cell);
}

// The common shape, read in one pass: digits, perhaps a point and more digits, nothing else. Other
// shapes (groups, percent, exponent) and anything odd go the general way.
bool FieldTyper::typeNumber(std::string_view f, Cell& cell) {
  if (f.size() > 40) return false;
  const char* p = f.data();
  const char* const end = p + f.size();
  const bool negative = *p == '-';
  p += negative;
  const char* const intStart = p;
  uint64_t whole = 0;  // wraps only past 15 digits, which are refused below before it is used
  while (p < end && isDigit(*p)) whole = whole * 10 + uint64_t(*p++ - '0');
  const auto intDigits = size_t(p - intStart);
  if (intDigits == 0) return false;
  if (p < end && *p != '.') return typeOtherNumber(f, cell);
  if (*intStart == '0' && intDigits > 1) return false;  // "00123": a code, not a number
  size_t fracDigits = 0, fracLeadingZeros = 0;
  if (p < end) {
    const char* const fracStart = ++p;
    for (; p < end && *p == '0'; ++p) whole *= 10;
    fracLeadingZeros = size_t(p - fracStart);
    while (p < end && isDigit(*p)) whole = whole * 10 + uint64_t(*p++ - '0');
    fracDigits = size_t(p - fracStart);
    if (fracDigits == 0) return false;
    if (p < end || fracDigits >= std::size(kPow10)) return typeOtherNumber(f, cell);
  }
  const bool intIsZero = intDigits == 1 && *intStart == '0';
  const size_t significant = intIsZero ? fracDigits - fracLeadingZeros : intDigits + fracDigits;
  if (significant > kMaxSignificantDigits) return false;
  if (negative && whole == 0) return false;  // "-0" shows as "0"
  // At most 15 digits: the digits as an integer and the power of ten are exact doubles, and one
  // division rounds as correctly as a full parse. Nothing waits for it here: most numbers are stored
  // from their digits.
  double value = fracDigits ? double(whole) / kPow10[fracDigits] : double(whole);
  if (negative) value = -value;
  if (!acceptPlain(value, fracDigits, intIsZero, fracLeadingZeros, f, cell)) return false;
  // A whole number written without a point, or a fraction whose last digit is not 0: the number's
  // storage keeps it as written.
  if (fracDigits == 0 || f.back() != '0') {
    written_ = {negative ? -int64_t(whole) : int64_t(whole), uint8_t(fracDigits)};
    hasWritten_ = true;
  }
  return true;
}

bool FieldTyper::acceptPlain(double value, size_t fracDigits, bool intIsZero, size_t fracLeadingZeros,
                             std::string_view f, Cell& cell) {
  if (fracDigits > 0 && f.back() == '0') {
    if (fracDigits >= fixedFormats_.size()) return accept(value, "0." + std::string(fracDigits, '0'), f, cell);
    Format*& fixed = fixedFormats_[fracDigits];
    if (!fixed) fixed = &formatFor("0." + std::string(fracDigits, '0'));
    return accept(value, *fixed, f, cell);
  }
  // General shows short numbers as written; anything longer is checked against the rendering.
  const bool plainlyGeneral = f.size() <= 11 && (!intIsZero || fracLeadingZeros <= 2);
  if (!plainlyGeneral && formatNumber(value, "General", wb_.date1904) != f) return false;
  cell.type = CellType::Number;
  cell.number = value;
  cell.style = 0;
  return true;
}

bool FieldTyper::typeOtherNumber(std::string_view f, Cell& cell) {
  ScannedNumber n;
  if (f.size() > 40 || !scanNumber(f, n)) return false;
  double value = 0;
  if (!valueOf(n, value)) return false;
  switch (n.kind) {
    case ScannedNumber::Percent:
      return accept(value / 100, decimalsCode("0", n.fracDigits) + '%', f, cell);
    case ScannedNumber::Exponent:
      return accept(value, decimalsCode("0", n.fracDigits) + "E+00", f, cell);
    case ScannedNumber::Plain:
      break;
  }
  if (n.groups > 0) return accept(value, decimalsCode("#,##0", n.fracDigits), f, cell);
  return acceptPlain(value, n.fracDigits, n.intIsZero, n.fracLeadingZeros, f, cell);
}

bool FieldTyper::typeDateTime(std::string_view f, Cell& cell) {
  double fraction = 0;
  bool seconds = false, shortHour = false;
  if (f.size() >= 10 && f[4] == '-' && f[7] == '-' && allDigits(f, 0, 4) && allDigits(f, 5, 7) &&
      allDigits(f, 8, 10)) {
    double serial = 0;
    int year = (f[0] - '0') * 1000 + (f[1] - '0') * 100 + twoDigits(f, 2);
    if (!dateSerial(year, twoDigits(f, 5), twoDigits(f, 8), serial)) return false;
    if (f.size() == 10) return accept(serial, "yyyy-mm-dd", f, cell);
    if (f[10] != ' ' || !timeOfDay(f.substr(11), fraction, seconds, shortHour) || shortHour) return false;
    return accept(serial + fraction, seconds ? "yyyy-mm-dd hh:mm:ss" : "yyyy-mm-dd hh:mm", f, cell);
  }
  if (!timeOfDay(f, fraction, seconds, shortHour)) return false;
  std::string_view code = shortHour ? (seconds ? "h:mm:ss" : "h:mm") : (seconds ? "hh:mm:ss" : "hh:mm");
  return accept(fraction, code, f, cell);
}

bool FieldTyper::type(std::string_view f, Cell& cell) {
  hasWritten_ = false;
  if (f.empty()) return false;
  char c = f[0];
  if (c == 'T' || c == 'F') {
    if (f == "TRUE" || f == "FALSE") {
      cell.type = CellType::Boolean;
      cell.boolean = f[0] == 'T';
      cell.style = 0;
      return true;
    }
    return false;
  }
  if (!isDigit(c) && c != '-') return false;
  if ((f.size() >= 4 && (f[1] == ':' || f[2] == ':')) || (f.size() >= 10 && f[4] == '-'))
    return typeDateTime(f, cell);
  return typeNumber(f, cell);
}

}  // namespace tw::sheet
