// Serial day numbers as the application counts them, with its 29 February 1900, in either date system.
#pragma once

#include <optional>

namespace tw::sheet::calc {

struct CivilDate {
  int year = 1900, month = 1, day = 1;
};

// Days of any year, month (0 or 13 roll over) and day; nothing before the first day of the system.
std::optional<double> serialOf(int year, int month, int day, bool date1904);
// The date of a whole serial; nothing for a negative serial or one past 9999-12-31.
std::optional<CivilDate> dateOf(double serial, bool date1904);
int daysInMonth(int year, int month);

}  // namespace tw::sheet::calc
