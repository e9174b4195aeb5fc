// EFI_SIGNATURE_LIST, the element of the secure boot key databases (PK, KEK,
// db, dbx, ...), and the signature types this system reads. A list is the
// 28-byte header, SignatureHeaderSize bytes of type-specific header, then
// entries of SignatureSize bytes: a 16-byte owner GUID and the signature data.
// Byte-packed and little-endian; a list may start at any byte of a variable.
#pragma once

#include "uefi/efi_guid.h"

// An SHA-256 digest of an image (32 bytes of signature data).
inline constexpr EFI_GUID EFI_CERT_SHA256_GUID = MakeGuid("C1C41626-504C-4092-ACA9-41F936934328");
// An RSA-2048 public key: its 256-byte modulus, big-endian; the exponent is 65537.
inline constexpr EFI_GUID EFI_CERT_RSA2048_GUID = MakeGuid("3C5766E8-269C-4E34-AA14-ED776E85B3B6");
// One DER-encoded X.509 certificate.
inline constexpr EFI_GUID EFI_CERT_X509_GUID = MakeGuid("A5C059A1-94E4-4AA7-87B5-AB155C2BF072");

#pragma pack(push, 1)
struct EFI_SIGNATURE_LIST {
  EFI_GUID SignatureType;
  UINT32 SignatureListSize;    // the whole list: header, type header and entries
  UINT32 SignatureHeaderSize;  // bytes of the type-specific header after this one
  UINT32 SignatureSize;        // bytes of each entry, owner GUID included
};
struct EFI_SIGNATURE_DATA {
  EFI_GUID SignatureOwner;
  // SignatureSize - 16 bytes of signature data follow.
};
#pragma pack(pop)
static_assert(sizeof(EFI_SIGNATURE_LIST) == 28);
static_assert(offsetof(EFI_SIGNATURE_LIST, SignatureListSize) == 16);
static_assert(offsetof(EFI_SIGNATURE_LIST, SignatureHeaderSize) == 20);
static_assert(offsetof(EFI_SIGNATURE_LIST, SignatureSize) == 24);
static_assert(sizeof(EFI_SIGNATURE_DATA) == 16);
