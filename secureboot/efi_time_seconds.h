// The TimeStamp of a time-based authenticated write as the count that the
// variable's AuthStamp keeps.
#pragma once

#include "uefi/efi_status.h"
#include "uefi/efi_time.h"

// Seconds from 1970-01-01 00:00:00 to Year, Month, Day, Hour, Minute and
// Second of `time`, by the calendar of SecondsSince1970 but in 64 bits, so
// that no year wraps. Nanosecond, TimeZone, Daylight and the pads are not read.
//   EFI_SUCCESS            *seconds holds the count
//   EFI_INVALID_PARAMETER  a field out of the calendar's ranges; *seconds is left
[[nodiscard]] EFI_STATUS EfiTimeToSeconds(const EFI_TIME* time, UINT64* seconds);
