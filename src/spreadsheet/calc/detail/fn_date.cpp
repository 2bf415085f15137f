// Dates as serial day numbers, in the workbook's own date system.
#include <cmath>

#include "spreadsheet/calc/detail/dates.h"
#include "spreadsheet/calc/detail/functions.h"

namespace tw::sheet::calc {

namespace {

// Empty arguments count towards the size, so f(1,,2) has three. The error thrown here becomes the
// result of the call.
void needArgs(const Call& c, size_t least, size_t most) {
  if (c.size() < least || c.size() > most) fail(ErrorCode::Value);
}

// A time of day in the argument is dropped, since dateOf rounds down to the whole day.
CivilDate dateArg(Call& c, size_t i) {
  const auto d = dateOf(c.number(i), c.ctx.wb.date1904);
  if (!d) fail(ErrorCode::Num);
  return *d;
}

Value serial(int y, int m, int d, bool date1904) {
  const auto s = serialOf(y, m, d, date1904);
  return s ? Value::num(*s) : Value::err(ErrorCode::Num);
}

Value date(Call& c) {
  needArgs(c, 3, 3);
  double y = std::trunc(c.number(0));
  const double m = std::trunc(c.number(1)), d = std::trunc(c.number(2));
  // Years 0 to 1899 are offsets from 1900, so 108 means 2008.
  if (y >= 0 && y < 1900) y += 1900;
  // Tested while still doubles, because converting one that int cannot hold is undefined. Months
  // and days outside the calendar are fine: month 14 of 2024 becomes February 2025.
  if (y < 0 || y > 9999 || std::fabs(m) > 1e6 || std::fabs(d) > 1e8) return Value::err(ErrorCode::Num);
  return serial(int(y), int(m), int(d), c.ctx.wb.date1904);
}

Value year(Call& c) {
  needArgs(c, 1, 1);
  return Value::num(dateArg(c, 0).year);
}
Value month(Call& c) {
  needArgs(c, 1, 1);
  return Value::num(dateArg(c, 0).month);
}
Value day(Call& c) {
  needArgs(c, 1, 1);
  return Value::num(dateArg(c, 0).day);
}

Value weekday(Call& c) {
  needArgs(c, 1, 2);
  const double s = std::floor(c.number(0));
  if (s < 0) return Value::err(ErrorCode::Num);
  const int64_t type = wholeNumber(c.number(1, 1));
  // 0 Sunday .. 6 Saturday; serial 1 (1900-01-01) counts as a Sunday, as the application has it.
  const int dow = int(std::fmod(s + (c.ctx.wb.date1904 ? 5 : 6), 7));
  // Serial 1 gives (1 + 6) mod 7 = 0, a Sunday, which is 1 under type 1, 7 under type 2 and 6
  // under type 3.
  switch (type) {
    case 1:
      return Value::num(dow + 1);
    case 2:
      return Value::num((dow + 6) % 7 + 1);
    case 3:
      return Value::num((dow + 6) % 7);
    default:
      // Types 11 to 17 start the week on Monday through Sunday. Under 11 a Monday, dow 1, gives (1
      // - 1 + 7) % 7 + 1 = 1.
      if (type >= 11 && type <= 17) return Value::num((dow - (type - 10) % 7 + 7) % 7 + 1);
      return Value::err(ErrorCode::Num);
  }
}

Value addMonths(Call& c, bool endOfMonth) {
  needArgs(c, 2, 2);
  const CivilDate d = dateArg(c, 0);
  // Counts months from year 0, so adding them carries across years. 31 January 2024 plus one month
  // is 24289, which splits into year 2024 and month 2, and the day is then cut to 29.
  const int64_t total = int64_t(d.year) * 12 + (d.month - 1) + wholeNumber(c.number(1));
  // The clamp keeps a huge month count within int while leaving it out of range for the test
  // below.
  const int y = int(std::clamp<int64_t>(total / 12, -1, 10000)), m = int(total % 12 + 1);
  // Has to come before daysInMonth, because a negative total can give an m below 1.
  if (total < 0 || y > 9999) return Value::err(ErrorCode::Num);
  const int last = daysInMonth(y, m);
  return serial(y, m, endOfMonth ? last : std::min(d.day, last), c.ctx.wb.date1904);
}
Value edate(Call& c) { return addMonths(c, false); }
Value eomonth(Call& c) { return addMonths(c, true); }

Value datedif(Call& c) {
  needArgs(c, 3, 3);
  const double s0 = std::floor(c.number(0)), s1 = std::floor(c.number(1));
  const std::string unit = upperText(c.text(2));
  if (s0 > s1) return Value::err(ErrorCode::Num);
  const CivilDate a = dateArg(c, 0), b = dateArg(c, 1);
  // A month counts once its day is reached: 20 January to 5 March is 2 - 1 = 1.
  int months = (b.year - a.year) * 12 + (b.month - a.month) - (b.day < a.day ? 1 : 0);
  if (unit == "D") return Value::num(s1 - s0);
  if (unit == "M") return Value::num(months);
  if (unit == "Y") return Value::num(months / 12);
  if (unit == "YM") return Value::num(months % 12);
  if (unit == "MD") {
    if (b.day >= a.day) return Value::num(b.day - a.day);
    // Borrows the length of the month before the end date: from 20 January to 5 March 2024 is 29 -
    // 20 + 5 = 14 days.
    const int py = b.month == 1 ? b.year - 1 : b.year, pm = b.month == 1 ? 12 : b.month - 1;
    return Value::num(daysInMonth(py, pm) - a.day + b.day);
  }
  if (unit == "YD") {
    // Finds the latest anniversary of the start that is not after the end. From 15 November 2020
    // to 10 February 2024 that is 15 November 2023, 87 days earlier.
    const bool past = b.month > a.month || (b.month == a.month && b.day >= a.day);
    const int y = past ? b.year : b.year - 1;
    // A start on 29 February falls back to the 28th in a common year.
    const auto start = serialOf(y, a.month, std::min(a.day, daysInMonth(y, a.month)), c.ctx.wb.date1904);
    if (!start) return Value::err(ErrorCode::Num);
    return Value::num(s1 - *start);
  }
  return Value::err(ErrorCode::Num);
}

// The moment comes from the context, not the clock, so TODAY and NOW agree within one context.
Value today(Call& c) {
  needArgs(c, 0, 0);
  return Value::num(std::floor(c.ctx.now));
}
Value now(Call& c) {
  needArgs(c, 0, 0);
  return Value::num(c.ctx.now);
}

Value time(Call& c) {
  needArgs(c, 3, 3);
  // Parts may exceed their usual range or be negative as long as the sum is not: 25 hours and 90
  // minutes wrap to 02:30, and 1 hour with -30 minutes is 00:30.
  const double t = (std::trunc(c.number(0)) * 3600 + std::trunc(c.number(1)) * 60 + std::trunc(c.number(2))) / 86400;
  if (t < 0) return Value::err(ErrorCode::Num);
  return Value::num(std::fmod(t, 1.0));
}

// Hours, minutes or seconds of a time, rounded to the second as the application shows them.
Value timePart(Call& c, int which) {
  needArgs(c, 1, 1);
  const double v = c.number(0);
  if (v < 0) return Value::err(ErrorCode::Num);
  // Rounding comes before the split so that the three parts agree. A time just short of midnight
  // rounds to 86400, which the remainder turns into 0 and not hour 24.
  const long long seconds = (long long)std::llround((v - std::floor(v)) * 86400) % 86400;
  return Value::num(double(which == 0 ? seconds / 3600 : which == 1 ? seconds / 60 % 60 : seconds % 60));
}
Value hour(Call& c) { return timePart(c, 0); }
Value minute(Call& c) { return timePart(c, 1); }
Value second(Call& c) { return timePart(c, 2); }

// A date or time written as text, as the application reads one typed into a cell.
Value fromText(Call& c, bool date) {
  needArgs(c, 1, 1);
  const Value v = c.scalar(0);
  if (v.kind != Kind::Text) return Value::err(ErrorCode::Value);
  const auto serial = parseNumberText(v.text, c.ctx.wb.date1904);
  // The separator is required because parseNumberText also reads plain numbers: "45000" is neither
  // a date nor a time here.
  if (!serial || v.text.find_first_of(date ? "-/" : ":") == std::string::npos) return Value::err(ErrorCode::Value);
  // The date is the whole part of the serial and the time its fraction, so a text holding both
  // serves either function.
  return Value::num(date ? std::floor(*serial) : *serial - std::floor(*serial));
}
Value dateValue(Call& c) { return fromText(c, true); }
Value timeValue(Call& c) { return fromText(c, false); }

constexpr FunctionEntry kDate[] = {
    {"DATEVALUE", dateValue}, {"TIMEVALUE", timeValue},
    {"DATE", date},       {"YEAR", year},     {"MONTH", month},     {"DAY", day},
    {"WEEKDAY", weekday}, {"EDATE", edate},   {"EOMONTH", eomonth}, {"DATEDIF", datedif},
    {"TODAY", today},     {"NOW", now},       {"TIME", time},       {"HOUR", hour},
    {"MINUTE", minute},   {"SECOND", second},
};

}  // namespace

// The span points at a constant table with static storage, so it stays valid for the whole run.
std::span<const FunctionEntry> dateFunctions() { return kDate; }

}  // namespace tw::sheet::calc
