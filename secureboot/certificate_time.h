// Reading the validity period of an X.509 certificate.
#pragma once

#include "uefi/efi_types.h"

// Reads the content of a UTCTime (`tag` 23: YYMMDDhhmmssZ, 13 bytes, years
// below 50 in the 2000s) or a GeneralizedTime (`tag` 24: YYYYMMDDhhmmss from
// its first 14 bytes, ending in Z) into seconds since 1970. Each field is the
// value of its leading digits after any blanks and zeros; no digit reads as 0.
//   true   *seconds holds the time; 0 for any year before 1970
//   false  another tag, a length or final byte that does not fit the form, or
//          a field out of range in a year from 1970 on
[[nodiscard]] bool ParseTime(const UINT8* content, UINTN length, UINT32 tag, UINT32* seconds);

// Reads the Validity SEQUENCE at `buffer`: two times of the universal class,
// not-before then not-after; anything after them is ignored. *next is the
// byte after the SEQUENCE.
//   false  not such a SEQUENCE, or ParseTime refuses either time
[[nodiscard]] bool ParseValidity(const UINT8* buffer, UINTN length, UINT32* notBefore,
                                 UINT32* notAfter, const UINT8** next);
