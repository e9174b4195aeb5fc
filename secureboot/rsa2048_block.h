// The RSA-2048/SHA-256 block of a count-based authenticated write.
#pragma once

#include "uefi/efi_status.h"

// `data` opens with an EFI_VARIABLE_AUTHENTICATION (560 bytes, which the
// caller has checked `dataSize` holds): its signature must be that of the
// SHA-256 of the payload after it and the MonotonicCount, under `publicKey`.
// The digest goes into gSecureBoot.WriteDigest.
//   EFI_UNSUPPORTED         no signature service
//   EFI_INVALID_PARAMETER   a null argument
//   EFI_SECURITY_VIOLATION  dataSize below 560 (checked again here)
//   otherwise the service's status
[[nodiscard]] EFI_STATUS VerifyRsa2048Block(const UINT8* data, UINTN dataSize,
                                            const UINT8* publicKey);

// SHA-256 of the 256-byte modulus into gSecureBoot.KeyDigest.
//   EFI_UNSUPPORTED no service; EFI_INVALID_PARAMETER publicKey null; else the service's status
[[nodiscard]] EFI_STATUS DigestPublicKey(const UINT8* publicKey);
