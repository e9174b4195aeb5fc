// EFI_STATUS values: errors carry bit 63, warnings are small positive codes.
#pragma once

#include "uefi/efi_types.h"

using EFI_STATUS = UINTN;

// The one is cast to EFI_STATUS before the shift because shifting a plain 32-bit int by 63 would
// not be a valid constant. UINTN is asserted to be 8 bytes in efi_types.h, so bit 63 is the top
// bit.
inline constexpr EFI_STATUS kEfiErrorBit = EFI_STATUS{1} << 63;

// ORs the top bit into a small code: EfiError(14) gives 0x800000000000000E. Code 0 would still
// yield an error value, not success.
constexpr EFI_STATUS EfiError(UINTN code) { return kEfiErrorBit | code; }
// Looks at bit 63 alone, so success and the warnings below both give false. A caller that must
// notice a warning has to compare with EFI_SUCCESS as well.
constexpr bool EFI_ERROR(EFI_STATUS status) { return (status & kEfiErrorBit) != 0; }

inline constexpr EFI_STATUS EFI_SUCCESS = 0;

inline constexpr EFI_STATUS EFI_LOAD_ERROR = EfiError(1);
inline constexpr EFI_STATUS EFI_INVALID_PARAMETER = EfiError(2);
inline constexpr EFI_STATUS EFI_UNSUPPORTED = EfiError(3);
inline constexpr EFI_STATUS EFI_BAD_BUFFER_SIZE = EfiError(4);
inline constexpr EFI_STATUS EFI_BUFFER_TOO_SMALL = EfiError(5);
inline constexpr EFI_STATUS EFI_NOT_READY = EfiError(6);
inline constexpr EFI_STATUS EFI_DEVICE_ERROR = EfiError(7);
inline constexpr EFI_STATUS EFI_WRITE_PROTECTED = EfiError(8);
inline constexpr EFI_STATUS EFI_OUT_OF_RESOURCES = EfiError(9);
inline constexpr EFI_STATUS EFI_VOLUME_CORRUPTED = EfiError(10);
inline constexpr EFI_STATUS EFI_VOLUME_FULL = EfiError(11);
inline constexpr EFI_STATUS EFI_NO_MEDIA = EfiError(12);
inline constexpr EFI_STATUS EFI_MEDIA_CHANGED = EfiError(13);
inline constexpr EFI_STATUS EFI_NOT_FOUND = EfiError(14);
inline constexpr EFI_STATUS EFI_ACCESS_DENIED = EfiError(15);
inline constexpr EFI_STATUS EFI_NO_RESPONSE = EfiError(16);
inline constexpr EFI_STATUS EFI_NO_MAPPING = EfiError(17);
inline constexpr EFI_STATUS EFI_TIMEOUT = EfiError(18);
inline constexpr EFI_STATUS EFI_NOT_STARTED = EfiError(19);
inline constexpr EFI_STATUS EFI_ALREADY_STARTED = EfiError(20);
inline constexpr EFI_STATUS EFI_ABORTED = EfiError(21);
inline constexpr EFI_STATUS EFI_ICMP_ERROR = EfiError(22);
inline constexpr EFI_STATUS EFI_TFTP_ERROR = EfiError(23);
inline constexpr EFI_STATUS EFI_PROTOCOL_ERROR = EfiError(24);
inline constexpr EFI_STATUS EFI_INCOMPATIBLE_VERSION = EfiError(25);
inline constexpr EFI_STATUS EFI_SECURITY_VIOLATION = EfiError(26);
inline constexpr EFI_STATUS EFI_CRC_ERROR = EfiError(27);
inline constexpr EFI_STATUS EFI_END_OF_MEDIA = EfiError(28);
// The numbers are fixed by the UEFI interface, so the step from 28 to 31 must stay; renumbering
// would change what callers and firmware understand.
inline constexpr EFI_STATUS EFI_END_OF_FILE = EfiError(31);
inline constexpr EFI_STATUS EFI_INVALID_LANGUAGE = EfiError(32);
inline constexpr EFI_STATUS EFI_COMPROMISED_DATA = EfiError(33);

// Warnings skip EfiError, so their numbers overlap those of errors: 2 here is a delete failure,
// while EfiError(2) is an invalid parameter. Cutting a status to 32 bits would lose that
// difference.
inline constexpr EFI_STATUS EFI_WARN_UNKNOWN_GLYPH = 1;
inline constexpr EFI_STATUS EFI_WARN_DELETE_FAILURE = 2;
inline constexpr EFI_STATUS EFI_WARN_WRITE_FAILURE = 3;  // an empty store was created
inline constexpr EFI_STATUS EFI_WARN_BUFFER_TOO_SMALL = 4;
inline constexpr EFI_STATUS EFI_WARN_STALE_DATA = 5;  // flash changed from outside, taken over
