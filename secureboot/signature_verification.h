// Checking the PKCS#7 signature of a time-based write against the keys that
// may have made it. `signedData` is the descriptor's CertData, `digest` the
// write's digest (ComputeAuthDigest). Without a signature service each
// returns EFI_UNSUPPORTED.
#pragma once

#include "uefi/efi_guid.h"
#include "uefi/efi_status.h"

// Against the first entry of "PK": an X.509 certificate or an RSA-2048 key.
//   EFI_SECURITY_VIOLATION  no usable PK, or the signer is not that key
//   otherwise the service's status
[[nodiscard]] EFI_STATUS VerifyByPlatformKey(const UINT8* signedData, UINTN signedDataSize,
                                             const UINT8* digest, UINTN digestSize);

// Against every X.509 certificate of the key database (name, guid) in turn
// ("KEK", "dbr"); the first that validates ends the walk.
//   EFI_SECURITY_VIOLATION  no database, or no certificate validates
[[nodiscard]] EFI_STATUS VerifyByKeyDatabase(const CHAR16* databaseName,
                                             const EFI_GUID* databaseGuid,
                                             const UINT8* signedData, UINTN signedDataSize,
                                             const UINT8* digest, UINTN digestSize);

// The signature is valid; *signerId receives the 32 bytes that identify the
// signing identity (memory of the service, valid until its next call).
//   EFI_INVALID_PARAMETER   signerId null
//   EFI_SECURITY_VIOLATION  the service answered with other than 32 bytes
//   otherwise the service's status
[[nodiscard]] EFI_STATUS IdentifySigner(const UINT8* signedData, UINTN signedDataSize,
                                        const UINT8* digest, UINTN digestSize,
                                        const UINT8** signerId);
