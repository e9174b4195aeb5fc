// Extension ::= SEQUENCE { extnID OID, critical BOOLEAN DEFAULT FALSE,
// extnValue OCTET STRING }, read inside the bounds of its SEQUENCE.
#include "secureboot/certificate_extensions.h"

namespace {

constexpr UINT32 kKeyUsageArc = 15;
constexpr UINT32 kBasicConstraintsArc = 19;
constexpr UINTN kKeyUsageBytes = 4;

UINT8 ReverseBits(UINT8 byte) {
  UINT8 reversed = 0;
  for (int bit = 0; bit < 8; ++bit) {
    if ((byte & (1u << bit)) != 0) reversed = static_cast<UINT8>(reversed | (0x80u >> bit));
  }
  return reversed;
}

// KeyUsage ::= BIT STRING, named bit 0 first: bit n of the record is named bit n.
bool ParseKeyUsage(const UINT8* buffer, UINTN length, CertificateRecord* record) {
  DerHeader bits{};
  if (!ReadUniversalElement(buffer, length, DER_TAG_BIT_STRING, &bits)) return false;
  if (bits.Length < 1) return false;
  record->ExtensionFlags |= CERT_EXT_KEY_USAGE;
  const UINTN count = bits.Length - 1 < kKeyUsageBytes ? bits.Length - 1 : kKeyUsageBytes;
  UINT32 usage = 0;
  for (UINTN i = 0; i < count; ++i) usage |= UINT32{ReverseBits(bits.Content[1 + i])} << (8 * i);
  record->KeyUsage = usage;
  return true;
}

// The extnValue of the extension whose SEQUENCE content runs from `at` to
// `end`, after its extnID. A critical flag is passed over by reading a header
// at its value byte: TRUE (0xFF) then reads as a private-class identifier with
// a long tag whose one tag byte is the OCTET STRING's identifier 0x04, so the
// header is exactly the OCTET STRING's; FALSE (0x00) reads as universal tag 0.
bool ReadExtensionValue(const UINT8* at, const UINT8* end, DerHeader* value) {
  if (!ReadDerHeader(at, DerRemaining(at, end), value)) return false;
  if (value->Class != DER_CLASS_UNIVERSAL) return false;
  if (value->Tag == DER_TAG_BOOLEAN) {
    const UINT8* flag = value->Content;
    if (!ReadDerHeader(flag, DerRemaining(flag, end), value)) return false;
    if (value->Class != DER_CLASS_UNIVERSAL && value->Class != DER_CLASS_PRIVATE) return false;
  }
  return value->Tag == DER_TAG_OCTET_STRING;
}

bool ParseExtension(const UINT8* buffer, UINTN length, CertificateRecord* record,
                    const UINT8** next) {
  DerHeader extension{};
  if (!ReadUniversalElement(buffer, length, DER_TAG_SEQUENCE, &extension)) return false;
  const UINT8* end = DerEnd(extension);
  ObjectId id{};
  const UINT8* at = nullptr;
  if (!ReadObjectIdElement(extension.Content, extension.Length, &id, &at)) return false;
  DerHeader value{};
  if (!ReadExtensionValue(at, end, &value)) return false;
  *next = end;

  // id-ce (2.5.29): the fourth arc names the extension.
  const bool certificateExtension =
      id.ArcCount >= 4 && id.Arcs[0] == 2 && id.Arcs[1] == 5 && id.Arcs[2] == 29;
  if (!certificateExtension) return true;
  if (id.Arcs[3] == kKeyUsageArc) return ParseKeyUsage(value.Content, value.Length, record);
  if (id.Arcs[3] == kBasicConstraintsArc) {
    return ParseBasicConstraints(value.Content, value.Length, record);
  }
  return true;
}

}  // namespace

bool ParseExtensions(const UINT8* buffer, UINTN length, CertificateRecord* record) {
  DerHeader extensions{};
  if (!ReadUniversalElement(buffer, length, DER_TAG_SEQUENCE, &extensions)) return false;
  const UINT8* end = DerEnd(extensions);
  const UINT8* at = extensions.Content;
  while (at < end) {
    if (!ParseExtension(at, DerRemaining(at, end), record, &at)) return false;
  }
  return true;
}

bool ParseBasicConstraints(const UINT8* buffer, UINTN length, CertificateRecord* record) {
  DerHeader constraints{};
  if (!ReadUniversalElement(buffer, length, DER_TAG_SEQUENCE, &constraints)) return false;
  record->ExtensionFlags |= CERT_EXT_BASIC_CONSTRAINTS;
  if (constraints.Length == 0) return true;
  const UINT8* end = DerEnd(constraints);

  DerHeader member{};
  if (!ReadDerHeader(constraints.Content, constraints.Length, &member)) return false;
  if (member.Class != DER_CLASS_UNIVERSAL) return false;
  if (member.Tag == DER_TAG_BOOLEAN) {
    record->CA = member.Content[0];
    const UINT8* at = DerEnd(member);
    if (at == end) return true;
    if (!ReadDerHeader(at, DerRemaining(at, end), &member)) return false;
    if (member.Class != DER_CLASS_UNIVERSAL) return false;
  }
  if (member.Tag != DER_TAG_INTEGER) return false;
  UINT32 pathLength = 0;
  for (UINTN i = 0; i < member.Length; ++i) pathLength = (pathLength << 8) | member.Content[i];
  record->PathLengthConstraint = pathLength;
  record->ExtensionFlags |= CERT_EXT_PATH_LENGTH;
  return true;
}
