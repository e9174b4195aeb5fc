// TBSCertificate ::= SEQUENCE { [0] version, serialNumber, signature, issuer,
// validity, subject, subjectPublicKeyInfo, [1] issuerUniqueID, [2]
// subjectUniqueID, [3] extensions }, each part read inside the SEQUENCE.
#include "secureboot/tbs_certificate.h"

#include "base/base_memory.h"
#include "secureboot/certificate_extensions.h"
#include "secureboot/certificate_name.h"
#include "secureboot/certificate_time.h"

namespace {

// The encoded version counts from 0, so 0 is version 1 and 2 is version 3; the record keeps this
// encoded number.
constexpr UINT32 kHighestVersion = 2;  // version 3
constexpr UINT32 kIssuerUniqueIdTag = 1;
constexpr UINT32 kSubjectUniqueIdTag = 2;
constexpr UINT32 kExtensionsTag = 3;

// The version wrapper [0] { INTEGER } at hand in *element; the element after
// the INTEGER is read into *element.
bool ReadVersion(const DerHeader& wrapper, const UINT8* end, CertificateRecord* record,
                 DerHeader* element) {
  // ParseTbsCertificate passes one DerHeader as both wrapper and *element, so everything needed
  // from wrapper must be read before the final ReadDerHeader overwrites it.
  DerHeader version{};
  if (!ReadUniversalElement(wrapper.Content, wrapper.Length, DER_TAG_INTEGER, &version)) {
    return false;
  }
  if (version.Length != 1 || version.Content[0] > kHighestVersion) return false;
  record->Version = version.Content[0];
  const UINT8* at = DerEnd(version);
  return ReadDerHeader(at, DerRemaining(at, end), element);
}

bool ReadSerialNumber(const DerHeader& serial, CertificateRecord* record) {
  if (serial.Class != DER_CLASS_UNIVERSAL || serial.Tag != DER_TAG_INTEGER) return false;
  // The limit applies to the encoded length, before leading zero bytes are dropped, so padding
  // counts towards it.
  if (serial.Length < 1 || serial.Length > CERT_SERIAL_MAX_BYTES) return false;
  UINTN first = 0;
  while (first < serial.Length && serial.Content[first] == 0) ++first;
  // Content 00 8F 12 is stored as 8F 12 with length 2; a serial number of zero is stored with
  // length 0.
  record->SerialNumberLength = serial.Length - first;
  CopyMem(record->SerialNumber, serial.Content + first, serial.Length - first);
  return true;
}

bool ReadContextElement(const UINT8* at, const UINT8* end, DerHeader* element) {
  return ReadDerHeader(at, DerRemaining(at, end), element) && element->Class == DER_CLASS_CONTEXT;
}

// What may follow the public key: the unique IDs, passed over, and the
// extensions, read. Any other context-specific element ends the TBSCertificate.
bool ParseOptionalParts(const UINT8* at, const UINT8* end, CertificateRecord* record) {
  constexpr UINT32 kUniqueIdTags[] = {kIssuerUniqueIdTag, kSubjectUniqueIdTag};
  DerHeader element{};
  if (!ReadContextElement(at, end, &element)) return false;
  // The tags are tried in ascending order, each once. With [1] [2] [3] both IDs are skipped and
  // element ends on [3]; with [2] [1] the second pass skips [2], and the [1] left over ends the
  // reading successfully below.
  for (const UINT32 uniqueIdTag : kUniqueIdTags) {
    if (element.Tag != uniqueIdTag) continue;
    at = DerEnd(element);
    // A certificate may end with a unique ID; without this return the next read would start at the
    // end and have no element to find.
    if (at == end) return true;
    if (!ReadContextElement(at, end, &element)) return false;
  }
  if (element.Tag != kExtensionsTag) return true;
  if (record->Version != kHighestVersion) return false;
  return ParseExtensions(element.Content, element.Length, record);
}

}  // namespace

bool ParseAlgorithmIdentifier(const UINT8* buffer, UINTN length, ObjectId* algorithm,
                              const UINT8** next) {
  DerHeader sequence{};
  if (!ReadUniversalElement(buffer, length, DER_TAG_SEQUENCE, &sequence)) return false;
  const UINT8* parameters = nullptr;
  // The position after the OBJECT IDENTIFIER is dropped: *next comes from the SEQUENCE's own
  // length, so parameters of any form are skipped.
  if (!ReadObjectIdElement(sequence.Content, sequence.Length, algorithm, &parameters)) {
    return false;
  }
  *next = DerEnd(sequence);
  return true;
}

bool ParseSubjectPublicKeyInfo(const UINT8* buffer, UINTN length, CertificateRecord* record,
                               const UINT8** next) {
  DerHeader sequence{};
  if (!ReadUniversalElement(buffer, length, DER_TAG_SEQUENCE, &sequence)) return false;
  const UINT8* end = DerEnd(sequence);
  const UINT8* at = nullptr;
  if (!ParseAlgorithmIdentifier(sequence.Content, sequence.Length, &record->PublicKeyAlgorithm,
                                &at)) {
    return false;
  }
  DerHeader key{};
  if (!ReadUniversalElement(at, DerRemaining(at, end), DER_TAG_BIT_STRING, &key)) return false;
  // The first content byte counts unused bits and is not part of the key. An empty BIT STRING
  // lacks it, and the subtraction below would wrap; content of 271 bytes gives a key of 270.
  if (key.Length < 1) return false;
  // The key is not copied: the record points into the certificate's buffer, which must outlive it.
  record->PublicKey = key.Content + 1;
  record->PublicKeyLength = key.Length - 1;
  *next = end;
  return true;
}

// Fields are filled as they are read, so after false the record may be partly written. Version is
// set only when the certificate carries one, so the record must arrive with Version 0.
bool ParseTbsCertificate(const UINT8* buffer, UINTN length, CertificateRecord* record,
                         const UINT8** next) {
  DerHeader tbs{};
  if (!ReadUniversalElement(buffer, length, DER_TAG_SEQUENCE, &tbs)) return false;
  const UINT8* end = DerEnd(tbs);

  DerHeader element{};
  if (!ReadDerHeader(tbs.Content, tbs.Length, &element)) return false;
  if (element.Class == DER_CLASS_CONTEXT && !ReadVersion(element, end, record, &element)) {
    return false;
  }
  if (!ReadSerialNumber(element, record)) return false;

  const UINT8* at = DerEnd(element);
  // Each parser moves at to the byte after its element, and && guarantees that the next one starts
  // there; the order is that of the encoding and cannot change.
  if (!ParseAlgorithmIdentifier(at, DerRemaining(at, end), &record->TbsSignatureAlgorithm, &at) ||
      !ParseName(at, DerRemaining(at, end), &record->Issuer, &at) ||
      !ParseValidity(at, DerRemaining(at, end), &record->NotBefore, &record->NotAfter, &at) ||
      !ParseName(at, DerRemaining(at, end), &record->Subject, &at) ||
      !ParseSubjectPublicKeyInfo(at, DerRemaining(at, end), record, &at)) {
    return false;
  }
  *next = end;
  if (at == end || record->Version == 0) return true;
  return ParseOptionalParts(at, end, record);
}
