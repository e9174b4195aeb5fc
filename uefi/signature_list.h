// EFI_SIGNATURE_LIST, the element of the secure boot key databases (PK, KEK,
// db, dbx, ...), and the signature types this system reads. A list is the
// 28-byte header, SignatureHeaderSize bytes of type-specific header, then
// entries of SignatureSize bytes: a 16-byte owner GUID and the signature data.
// Byte-packed and little-endian; a list may start at any byte of a variable.
#pragma once

#include "uefi/efi_guid.h"

// The digests of an X.509 certificate's to-be-signed part (revocation entries).
inline constexpr EFI_GUID EFI_CERT_X509_SHA256_GUID =
    MakeGuid("3BD2A492-96C0-4079-B420-FCF98EF103ED");
inline constexpr EFI_GUID EFI_CERT_X509_SHA384_GUID =
    MakeGuid("7076876E-80C2-4EE6-AAD2-28B349A6865B");
inline constexpr EFI_GUID EFI_CERT_X509_SHA512_GUID =
    MakeGuid("446DBF63-2502-4CDA-BCFA-2465D2B0FE9D");
// An SHA-256 digest of an image (32 bytes of signature data).
inline constexpr EFI_GUID EFI_CERT_SHA256_GUID = MakeGuid("C1C41626-504C-4092-ACA9-41F936934328");
// An RSA-2048 public key: its 256-byte modulus, big-endian; the exponent is 65537.
inline constexpr EFI_GUID EFI_CERT_RSA2048_GUID = MakeGuid("3C5766E8-269C-4E34-AA14-ED776E85B3B6");
// One DER-encoded X.509 certificate.
inline constexpr EFI_GUID EFI_CERT_X509_GUID = MakeGuid("A5C059A1-94E4-4AA7-87B5-AB155C2BF072");
// An RSA-2048 signature of an SHA-256 or SHA-1 digest.
inline constexpr EFI_GUID EFI_CERT_RSA2048_SHA256_GUID =
    MakeGuid("E2B36190-879B-4A3D-AD8D-F2E7BBA32784");
inline constexpr EFI_GUID EFI_CERT_RSA2048_SHA1_GUID =
    MakeGuid("67F8444F-8743-48F1-A328-1EAAB8736080");
// A key kept outside the platform's databases.
inline constexpr EFI_GUID EFI_CERT_EXTERNAL_MANAGEMENT_GUID =
    MakeGuid("452E8CED-DFFF-4B8C-AE01-5118862E682C");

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
