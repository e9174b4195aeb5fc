// Days of whole years and months, then the time of day. Only sums and products
// follow the leap-year count, so working in 64 bits and keeping the low 32
// gives the same count as 32-bit arithmetic throughout.
#include "secureboot/seconds_since_1970.h"

namespace {

constexpr UINT32 kDaysBeforeMonth[2][12] = {
    {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334},
    {0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335},
};

bool IsLeapYear(UINT32 year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// Leap years from year 1 to `year` inclusive.
UINT64 LeapYearsThrough(UINT64 year) { return year / 4 - year / 100 + year / 400; }

}  // namespace

bool SecondsSince1970Wide(UINT32 year, UINT32 month, UINT32 day, UINT32 hour, UINT32 minute,
                          UINT32 second, UINT64* seconds) {
  if (year < 1970 || month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 ||
      minute > 59 || second > 60) {
    return false;
  }
  const UINT64 wholeYears = year - 1970;
  UINT64 days = wholeYears * 365 + LeapYearsThrough(year - 1) - LeapYearsThrough(1969);
  days += kDaysBeforeMonth[IsLeapYear(year) ? 1 : 0][month - 1] + day - 1;
  *seconds = ((days * 24 + hour) * 60 + minute) * 60 + second;
  return true;
}

bool SecondsSince1970(UINT32 year, UINT32 month, UINT32 day, UINT32 hour, UINT32 minute,
                      UINT32 second, UINT32* seconds) {
  UINT64 wide = 0;
  if (!SecondsSince1970Wide(year, month, day, hour, minute, second, &wide)) return false;
  *seconds = static_cast<UINT32>(wide);
  return true;
}
