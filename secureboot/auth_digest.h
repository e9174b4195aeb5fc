// The digest that a time-based authenticated write signs.
#pragma once

#include "uefi/efi_guid.h"
#include "uefi/efi_status.h"

// SHA-256 of the name (no terminator), the GUID, `attributes`, the descriptor's
// TimeStamp and the payload after the descriptor, into gSecureBoot.WriteDigest.
// `descriptor` is an EFI_VARIABLE_AUTHENTICATION_2 whose dwLength the caller
// has checked against `dataSize`, the descriptor and payload together.
//   EFI_UNSUPPORTED         no signature service, or the signer does not digest with SHA-256
//   EFI_INVALID_PARAMETER   a null argument
//   EFI_SECURITY_VIOLATION  dwLength below 24 or beyond `dataSize` (checked again here)
//   otherwise the service's status; *digestSize = 32
[[nodiscard]] EFI_STATUS ComputeAuthDigest(const CHAR16* name, const EFI_GUID* guid,
                                           UINT32 attributes, const UINT8* descriptor,
                                           UINTN dataSize, UINTN* digestSize);
