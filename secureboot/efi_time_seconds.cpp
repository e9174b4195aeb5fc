/*
 * Converts an EFI_TIME to a 64-bit second count, turning a refused calendar field into an error
 * status.
 */
#include "secureboot/efi_time_seconds.h"

#include "secureboot/seconds_since_1970.h"

EFI_STATUS EfiTimeToSeconds(const EFI_TIME* time, UINT64* seconds) {
  if (!SecondsSince1970Wide(time->Year, time->Month, time->Day, time->Hour, time->Minute,
                            time->Second, seconds)) {
    return EFI_INVALID_PARAMETER;
  }
  return EFI_SUCCESS;
}
