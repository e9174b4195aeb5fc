// EfiTimeToSeconds: the calendar of the validity times in 64 bits, past the
// year where 32 bits wrap, and the fields it does not read.
#include <gtest/gtest.h>

#include <ctime>

#include "secureboot/efi_time_seconds.h"

namespace {

// Times built here go through EfiTimeToSeconds, and the results are compared with those of the C
// library's timegm, which counts in UTC whatever the time zone of the machine. Fields that are not
// passed stay zero, so a test sets only what it is about. Refused times must also leave the output
// as it was.
EFI_TIME Time(UINT16 year, UINT8 month, UINT8 day, UINT8 hour = 0, UINT8 minute = 0,
              UINT8 second = 0) {
  EFI_TIME time{};
  time.Year = year;
  time.Month = month;
  time.Day = day;
  time.Hour = hour;
  time.Minute = minute;
  time.Second = second;
  return time;
}

UINT64 Reference(const EFI_TIME& t) {
  std::tm tm{};
  // std::tm counts years from 1900 and months from 0, so 2024-12 becomes 124 and 11.
  tm.tm_year = t.Year - 1900;
  tm.tm_mon = t.Month - 1;
  tm.tm_mday = t.Day;
  tm.tm_hour = t.Hour;
  tm.tm_min = t.Minute;
  tm.tm_sec = t.Second;
  return static_cast<UINT64>(timegm(&tm));
}

TEST(EfiTimeToSeconds, CountsLikeTheCalendarWithoutWrapping) {
  // 2106-02-07 06:28:15 is second 4294967295, the last that fits 32 bits, and the next row is one
  // past it. 2400 is a leap year as a multiple of 400, and 65535 is the largest year the field can
  // hold.
  const EFI_TIME times[] = {
      Time(1970, 1, 1),           Time(2000, 2, 29, 12, 30, 15), Time(2024, 12, 31, 23, 59, 59),
      Time(2106, 2, 7, 6, 28, 15), Time(2106, 2, 7, 6, 28, 16),  Time(2400, 2, 29),
      Time(9999, 12, 31, 23, 59, 59), Time(65535, 12, 31, 23, 59, 59),
  };
  for (const EFI_TIME& t : times) {
    SCOPED_TRACE(t.Year);
    UINT64 seconds = 0;
    ASSERT_EQ(EfiTimeToSeconds(&t, &seconds), EFI_SUCCESS);
    EXPECT_EQ(seconds, Reference(t));
  }
}

TEST(EfiTimeToSeconds, NanosecondZoneDaylightAndPadsAreNotRead) {
  EFI_TIME plain = Time(2030, 6, 1, 8);
  EFI_TIME decorated = plain;
  decorated.Pad1 = 0xFF;
  decorated.Nanosecond = 999999999;
  decorated.TimeZone = -480;
  decorated.Daylight = 3;
  decorated.Pad2 = 0xFF;
  // Different starting values keep two outputs that were never written from comparing equal.
  UINT64 a = 0, b = 1;
  ASSERT_EQ(EfiTimeToSeconds(&plain, &a), EFI_SUCCESS);
  ASSERT_EQ(EfiTimeToSeconds(&decorated, &b), EFI_SUCCESS);
  EXPECT_EQ(a, b);
}

TEST(EfiTimeToSeconds, RefusesFieldsOutOfRange) {
  const EFI_TIME refused[] = {
      Time(1969, 12, 31, 23, 59, 59), Time(0, 0, 0), Time(2024, 13, 1), Time(2024, 1, 32),
      Time(2024, 1, 1, 24),           Time(2024, 1, 1, 0, 60),          Time(2024, 1, 1, 0, 0, 61),
  };
  for (const EFI_TIME& t : refused) {
    // The 42 must survive, which shows that a refusal does not write the output.
    UINT64 seconds = 42;
    EXPECT_EQ(EfiTimeToSeconds(&t, &seconds), EFI_INVALID_PARAMETER);
    EXPECT_EQ(seconds, 42u);
  }
}

}  // namespace
