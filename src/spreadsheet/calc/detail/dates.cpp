/*
 * Converts between calendar dates and serial day numbers by way of a plain day count from
 * 1970-01-01. serialOf and dateOf mirror each other, so the shift for the extra day in 1900 has to
 * stay the same in both.
 */
#include "spreadsheet/calc/detail/dates.h"

#include <cmath>

namespace tw::sheet::calc {

namespace {

// Days from 1970-01-01 of a proleptic Gregorian date (Howard Hinnant's algorithm).
long long daysFromCivil(long long y, long long m, long long d) {
  // Counting years from March puts the leap day last, so month lengths need no leap test.
  y -= m <= 2;
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const long long yoe = y - era * 400;
  const long long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

CivilDate civilFromDays(long long z) {
  z += 719468;
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const long long doe = z - era * 146097;
  // The corrections keep a leap day in its own year: for doe 1460 this gives 1459 / 365 = 3, where
  // 1460 / 365 would give 4.
  const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const long long mp = (5 * doy + 2) / 153;
  const long long d = doy - (153 * mp + 2) / 5 + 1;
  const long long m = mp < 10 ? mp + 3 : mp - 9;
  return CivilDate{int(yoe + era * 400 + (m <= 2)), int(m), int(d)};
}

constexpr long long kEpoch1900 = -25569;  // 1899-12-30 from 1970-01-01
constexpr long long kEpoch1904 = -24107;  // 1904-01-01

}  // namespace

// The month must be 1 to 12, as it indexes the table directly.
int daysInMonth(int year, int month) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

std::optional<double> serialOf(int year, int month, int day, bool date1904) {
  // Rounds the year down for months below 1: month 0 gives the year before and m = 12, month 13
  // the next year and m = 1.
  long long y = year + (month - 1 >= 0 ? (month - 1) / 12 : (month - 12) / 12);
  long long m = ((month - 1) % 12 + 12) % 12 + 1;
  const long long days = daysFromCivil(y, m, 1) + day - 1;
  double serial;
  if (date1904) {
    serial = double(days - kEpoch1904);
  } else {
    serial = double(days - kEpoch1900);
    // Before March 1900 the application counts one day less, as if 1900 had a 29 February.
    if (serial < 61) serial -= 1;
    // 29 February 1900 comes out of the day count as 1 March, serial 61, so it is set to 60 here.
    if (y == 1900 && m == 2 && day == 29) serial = 60;
  }
  if (serial < 0 || serial > 2958465) return std::nullopt;
  return serial;
}

std::optional<CivilDate> dateOf(double serial, bool date1904) {
  // The negated test also turns away NaN.
  if (!(serial >= 0) || serial >= 2958466) return std::nullopt;
  const long long s = (long long)std::floor(serial);
  if (date1904) return civilFromDays(s + kEpoch1904);
  if (s == 60) return CivilDate{1900, 2, 29};
  if (s == 0) return CivilDate{1900, 1, 0};
  // Serials below 60 get back the day that serialOf took off: 59 is 28 February 1900, 61 is 1
  // March.
  return civilFromDays(s + kEpoch1900 - (s < 60 ? -1 : 0));
}

}  // namespace tw::sheet::calc
