// The authentication descriptors that open the data of an authenticated
// SetVariable: EFI_VARIABLE_AUTHENTICATION_2 (time-based, a PKCS#7 SignedData)
// and EFI_VARIABLE_AUTHENTICATION (count-based, an RSA-2048/SHA-256 block).
// Byte-packed and little-endian; callers hand them in at any byte address.
#pragma once

#include "uefi/efi_guid.h"
#include "uefi/efi_time.h"

inline constexpr UINT16 WIN_CERT_TYPE_EFI_GUID = 0x0EF1;
inline constexpr EFI_GUID EFI_CERT_TYPE_PKCS7_GUID =
    MakeGuid("4AAFD29D-68DF-49EE-8AA9-347D375665A7");
inline constexpr EFI_GUID EFI_CERT_TYPE_RSA2048_SHA256_GUID =
    MakeGuid("A7717414-C616-4977-9420-844712A735BF");

#pragma pack(push, 1)
struct WIN_CERTIFICATE {
  UINT32 dwLength;  // the whole certificate, this header included
  UINT16 wRevision;
  UINT16 wCertificateType;
};
struct WIN_CERTIFICATE_UEFI_GUID {
  WIN_CERTIFICATE Hdr;
  EFI_GUID CertType;
  // dwLength - 24 bytes of CertData follow.
};
// Time-based: dwLength + 16 bytes in all; the payload follows.
struct EFI_VARIABLE_AUTHENTICATION_2 {
  EFI_TIME TimeStamp;
  WIN_CERTIFICATE_UEFI_GUID AuthInfo;
};
struct EFI_CERT_BLOCK_RSA_2048_SHA256 {
  EFI_GUID HashType;
  UINT8 PublicKey[256];  // RSA-2048 modulus, big-endian; the exponent is 65537
  UINT8 Signature[256];
};
// Count-based: 560 bytes; the payload follows.
struct EFI_VARIABLE_AUTHENTICATION {
  UINT64 MonotonicCount;
  WIN_CERTIFICATE_UEFI_GUID AuthInfo;
  EFI_CERT_BLOCK_RSA_2048_SHA256 CertData;
};
#pragma pack(pop)
static_assert(sizeof(WIN_CERTIFICATE) == 8);
static_assert(sizeof(WIN_CERTIFICATE_UEFI_GUID) == 24);
static_assert(offsetof(WIN_CERTIFICATE_UEFI_GUID, CertType) == 8);
static_assert(sizeof(EFI_VARIABLE_AUTHENTICATION_2) == 40);
static_assert(offsetof(EFI_VARIABLE_AUTHENTICATION_2, AuthInfo) == 16);
static_assert(offsetof(EFI_VARIABLE_AUTHENTICATION_2, AuthInfo.Hdr.wCertificateType) == 22);
static_assert(offsetof(EFI_VARIABLE_AUTHENTICATION_2, AuthInfo.CertType) == 24);
static_assert(sizeof(EFI_CERT_BLOCK_RSA_2048_SHA256) == 528);
static_assert(sizeof(EFI_VARIABLE_AUTHENTICATION) == 560);
static_assert(offsetof(EFI_VARIABLE_AUTHENTICATION, AuthInfo.Hdr.wCertificateType) == 14);
static_assert(offsetof(EFI_VARIABLE_AUTHENTICATION, AuthInfo.CertType) == 16);
static_assert(offsetof(EFI_VARIABLE_AUTHENTICATION, CertData.HashType) == 32);
static_assert(offsetof(EFI_VARIABLE_AUTHENTICATION, CertData.PublicKey) == 48);
static_assert(offsetof(EFI_VARIABLE_AUTHENTICATION, CertData.Signature) == 304);

inline constexpr UINTN AUTHENTICATION_2_HEADER_SIZE = sizeof(EFI_VARIABLE_AUTHENTICATION_2);
inline constexpr UINTN COUNT_BASED_DESCRIPTOR_SIZE = sizeof(EFI_VARIABLE_AUTHENTICATION);
