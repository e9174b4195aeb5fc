// The calendar count against the C library's own for the same dates, and the
// dates it refuses.
#include <gtest/gtest.h>

#include <ctime>

#include "secureboot/seconds_since_1970.h"

namespace {

// Holds SecondsSince1970 to three rules: valid dates must match timegm, a leap second and a day
// past the month's end roll into the following date, and a field out of range must return false
// without touching the output. The dates pass through the tests as Date records, and Reference
// turns one into the expected count. Both sides are UINT32, so late dates are compared after
// wrapping.
struct Date {
  UINT32 Year, Month, Day, Hour, Minute, Second;
};

// std::tm counts years from 1900 and months from 0, so June 2024 becomes 124 and 5. timegm works
// in UTC, which keeps the host's time zone out of the result. The cast keeps the low 32 bits:
// 2106-02-07 06:28:16 is 2^32 seconds and becomes 0.
UINT32 Reference(const Date& d) {
  std::tm tm{};
  tm.tm_year = static_cast<int>(d.Year) - 1900;
  tm.tm_mon = static_cast<int>(d.Month) - 1;
  tm.tm_mday = static_cast<int>(d.Day);
  tm.tm_hour = static_cast<int>(d.Hour);
  tm.tm_min = static_cast<int>(d.Minute);
  tm.tm_sec = static_cast<int>(d.Second);
  return static_cast<UINT32>(timegm(&tm));
}

TEST(SecondsSince1970, CountsLikeTheCalendar) {
  const Date dates[] = {
      {1970, 1, 1, 0, 0, 0},     {1970, 12, 31, 23, 59, 59}, {1972, 2, 29, 12, 0, 0},
      {1972, 3, 1, 0, 0, 0},     {1999, 12, 31, 23, 59, 59}, {2000, 2, 29, 0, 0, 0},
      {2000, 3, 1, 0, 0, 0},     {2024, 6, 15, 8, 30, 5},    {2038, 1, 19, 3, 14, 8},
      {2049, 12, 31, 23, 59, 59}, {2100, 3, 1, 0, 0, 0},     {2106, 2, 7, 6, 28, 15},
      // From here on the count wraps around in 32 bits.
      {2106, 2, 7, 6, 28, 16},   {2400, 2, 29, 0, 0, 0},     {9999, 12, 31, 23, 59, 59},
  };
  for (const Date& d : dates) {
    SCOPED_TRACE(testing::Message() << d.Year << "-" << d.Month << "-" << d.Day);
    UINT32 seconds = 0;
    ASSERT_TRUE(SecondsSince1970(d.Year, d.Month, d.Day, d.Hour, d.Minute, d.Second, &seconds));
    EXPECT_EQ(seconds, Reference(d));
  }
}

TEST(SecondsSince1970, TakesALeapSecondAndThirtyOneDaysInEveryMonth) {
  UINT32 leap = 0, february = 0, march = 0;
  ASSERT_TRUE(SecondsSince1970(2016, 12, 31, 23, 59, 60, &leap));
  EXPECT_EQ(leap, Reference({2017, 1, 1, 0, 0, 0}));
  // February 2023 has 28 days, so day 31 lies three days past its end and must count as 3 March.
  ASSERT_TRUE(SecondsSince1970(2023, 2, 31, 0, 0, 0, &february));
  ASSERT_TRUE(SecondsSince1970(2023, 3, 3, 0, 0, 0, &march));
  EXPECT_EQ(february, march);
}

TEST(SecondsSince1970, RefusesFieldsOutOfRange) {
  const Date refused[] = {
      {1969, 12, 31, 23, 59, 59}, {2024, 0, 1, 0, 0, 0},   {2024, 13, 1, 0, 0, 0},
      {2024, 1, 0, 0, 0, 0},      {2024, 1, 32, 0, 0, 0},  {2024, 1, 1, 24, 0, 0},
      {2024, 1, 1, 0, 60, 0},     {2024, 1, 1, 0, 0, 61},  {0, 1, 1, 0, 0, 0},
  };
  for (const Date& d : refused) {
    SCOPED_TRACE(testing::Message() << d.Year << "-" << d.Month << "-" << d.Day << " " << d.Hour
                                    << ":" << d.Minute << ":" << d.Second);
    // A recognisable value set beforehand shows whether a refused call wrote to its output.
    UINT32 seconds = 0x12345678;
    EXPECT_FALSE(SecondsSince1970(d.Year, d.Month, d.Day, d.Hour, d.Minute, d.Second, &seconds));
    EXPECT_EQ(seconds, 0x12345678u);
  }
}

}  // namespace
