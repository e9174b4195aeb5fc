// What the certificate parser reads out of a DER X.509 certificate. The
// record and its name strings live in the certificate arena; every other
// pointer points into the caller's certificate bytes, which must outlive the
// record. A field the certificate does not supply is 0.
#pragma once

#include "secureboot/der_reader.h"
#include "uefi/efi_types.h"

enum NameAttributeType : UINT32 {
  DomainComponent = 1,
  CommonName = 2,
  Country = 3,
  Locality = 4,
  StateOrProvince = 5,
  Organization = 6,
  OrganizationalUnit = 7,
};

inline constexpr UINTN NAME_MAX_ATTRIBUTES = 20;

struct NameAttribute {
  NameAttributeType Type;
  const CHAR8* Value;  // NUL-terminated, in the arena; the value's zero bytes left out
};

struct DistinguishedName {
  NameAttribute Attributes[NAME_MAX_ATTRIBUTES];
  UINT64 AttributeCount;
  const CHAR8* Email;  // NUL-terminated, in the arena, zero bytes kept; null for none
};

inline constexpr UINTN CERT_SERIAL_MAX_BYTES = 20;

// ExtensionFlags bits.
inline constexpr UINT32 CERT_EXT_BASIC_CONSTRAINTS = 1u << 0;
inline constexpr UINT32 CERT_EXT_PATH_LENGTH = 1u << 1;
inline constexpr UINT32 CERT_EXT_KEY_USAGE = 1u << 2;

struct CertificateRecord {
  UINT32 Version;  // 0 for version 1, 1 for version 2, 2 for version 3
  UINT8 SerialNumber[CERT_SERIAL_MAX_BYTES];
  UINT64 SerialNumberLength;  // leading zero bytes removed
  ObjectId TbsSignatureAlgorithm;
  DistinguishedName Issuer;
  DistinguishedName Subject;
  UINT32 NotBefore;  // seconds since 1970-01-01 00:00:00; 0 for a time before 1970
  UINT32 NotAfter;
  ObjectId PublicKeyAlgorithm;
  const UINT8* PublicKey;  // the subjectPublicKey BIT STRING after its unused-bits byte
  UINT64 PublicKeyLength;
  ObjectId SignatureAlgorithm;  // the one outside the TBSCertificate
  const UINT8* SignatureValue;  // the signatureValue BIT STRING after its unused-bits byte
  UINT64 SignatureValueLength;
  UINT32 ExtensionFlags;  // CERT_EXT_...: which extensions were seen
  UINT32 CA;              // the content byte of basicConstraints' cA: 0 or 0xFF
  UINT32 PathLengthConstraint;
  UINT32 KeyUsage;  // bit n is named bit n of KeyUsage (bit 0 digitalSignature)
  const UINT8* Certificate;  // the encoded certificate, header included
  UINT64 CertificateLength;
  const UINT8* TbsCertificate;  // the encoded TBSCertificate, header included
  UINT64 TbsCertificateLength;
};
