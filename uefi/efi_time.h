// EFI_TIME, the calendar time of the UEFI runtime services and of the
// TimeStamp of a time-based authenticated variable write.
#pragma once

#include "uefi/efi_types.h"

#pragma pack(push, 1)
struct EFI_TIME {
  UINT16 Year;  // 1900 - 9999
  UINT8 Month;  // 1 - 12
  UINT8 Day;    // 1 - 31
  UINT8 Hour;   // 0 - 23
  UINT8 Minute;
  UINT8 Second;  // 0 - 59 (60 for a leap second)
  UINT8 Pad1;
  UINT32 Nanosecond;
  INT16 TimeZone;  // minutes from UTC, or 0x07FF for local time
  UINT8 Daylight;
  UINT8 Pad2;
};
#pragma pack(pop)
static_assert(sizeof(EFI_TIME) == 16);
static_assert(offsetof(EFI_TIME, Pad1) == 7);
static_assert(offsetof(EFI_TIME, Nanosecond) == 8);
static_assert(offsetof(EFI_TIME, TimeZone) == 12);
static_assert(offsetof(EFI_TIME, Daylight) == 14);
static_assert(offsetof(EFI_TIME, Pad2) == 15);
