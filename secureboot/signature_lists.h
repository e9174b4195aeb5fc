// The check of the signature lists that a write of "PK", "KEK" or a signature
// database carries, before they are stored.
#pragma once

#include "uefi/efi_status.h"

inline constexpr UINTN SIGNATURE_LISTS_MAX_SIZE = 0x30000;

// Walks the EFI_SIGNATURE_LISTs of `payload` (`size` bytes). The walk ends at a
// list longer than the bytes left, or at a tail too short for a list header:
// those bytes stay in the payload unread. In each whole list the type must be
// one of the accepted signature types, SignatureListSize 45 to 0x30000,
// SignatureHeaderSize 0, and the entries must divide the list evenly; the
// first certificate of an X.509 list must parse (the certificate arena is
// reset before and after).
//   EFI_SUCCESS             every whole list is well-formed
//   EFI_SECURITY_VIOLATION  no payload, `size` 0 or above 0x30000, or not even
//                           the first list lies whole in the payload
//   EFI_INVALID_PARAMETER   a malformed list
[[nodiscard]] EFI_STATUS ValidateSignatureLists(const void* payload, UINTN size);
