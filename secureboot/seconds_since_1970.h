// The calendar arithmetic behind certificate validity times and the
// timestamps of time-based authenticated writes.
#pragma once

#include "uefi/efi_types.h"

// Seconds from 1970-01-01 00:00:00 to the given time, counted with the
// Gregorian leap years and kept in 32 bits: from 2106 on the count wraps
// around. Every month is taken to have up to 31 days; a leap second (60) is
// accepted.
//   true   *seconds holds the count
//   false  year before 1970, month not 1-12, day not 1-31, hour above 23,
//          minute above 59 or second above 60
[[nodiscard]] bool SecondsSince1970(UINT32 year, UINT32 month, UINT32 day, UINT32 hour,
                                    UINT32 minute, UINT32 second, UINT32* seconds);

// The same count and the same ranges in 64 bits, which no year of 32 bits
// overflows.
[[nodiscard]] bool SecondsSince1970Wide(UINT32 year, UINT32 month, UINT32 day, UINT32 hour,
                                        UINT32 minute, UINT32 second, UINT64* seconds);
