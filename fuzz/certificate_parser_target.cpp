// Fuzz target: ParseCertificate over any bytes, in a heap block of exactly
// their size, with the certificate arena over a heap block of exactly its
// size, so that a read past either is reported. Checked for every accepted
// certificate: each pointer and length lies inside the input, the names hold
// at most their number of attributes, each string ends inside its arena block,
// and the certificate alone, without the bytes after it, reads the same.
#include <cstdint>
#include <cstring>
#include <memory>

#include "fuzz/fuzz_check.h"
#include "secureboot/cert_arena.h"
#include "secureboot/certificate_parser.h"

namespace {

struct Range {
  const std::uint8_t* First;
  std::size_t Size;
  bool Holds(const void* pointer, std::uint64_t length) const {
    const auto at = reinterpret_cast<std::uintptr_t>(pointer);
    const auto first = reinterpret_cast<std::uintptr_t>(First);
    return at >= first && length <= Size && at - first <= Size - length;
  }
};

std::uint64_t* Arena() {
  static std::uint64_t* const area = new std::uint64_t[CERT_ARENA_SIZE / sizeof(std::uint64_t)];
  return area;
}

// A string of the record, NUL-terminated before the end of the arena.
void CheckString(const CHAR8* text) {
  const Range arena{reinterpret_cast<const std::uint8_t*>(Arena()), CERT_ARENA_SIZE};
  FUZZ_CHECK(arena.Holds(text, 1));
  const std::size_t room = CERT_ARENA_SIZE - static_cast<std::size_t>(
                                                 reinterpret_cast<const std::uint8_t*>(text) - arena.First);
  FUZZ_CHECK(std::memchr(text, 0, room) != nullptr);
}

void CheckName(const DistinguishedName& name) {
  FUZZ_CHECK(name.AttributeCount <= NAME_MAX_ATTRIBUTES);
  for (UINT64 i = 0; i < name.AttributeCount; ++i) {
    FUZZ_CHECK(name.Attributes[i].Type >= DomainComponent && name.Attributes[i].Type <= OrganizationalUnit);
    CheckString(name.Attributes[i].Value);
  }
  if (name.Email != nullptr) CheckString(name.Email);
}

void CheckRecord(const CertificateRecord& record, const Range& input) {
  FUZZ_CHECK(record.Certificate == input.First);
  FUZZ_CHECK(input.Holds(record.Certificate, record.CertificateLength));
  const Range certificate{input.First, static_cast<std::size_t>(record.CertificateLength)};
  FUZZ_CHECK(certificate.Holds(record.TbsCertificate, record.TbsCertificateLength));
  FUZZ_CHECK(certificate.Holds(record.PublicKey, record.PublicKeyLength));
  FUZZ_CHECK(certificate.Holds(record.SignatureValue, record.SignatureValueLength));
  FUZZ_CHECK(record.Version <= 2);
  FUZZ_CHECK(record.SerialNumberLength <= CERT_SERIAL_MAX_BYTES);
  FUZZ_CHECK(record.SerialNumberLength == 0 || record.SerialNumber[0] != 0);
  FUZZ_CHECK(record.TbsSignatureAlgorithm.ArcCount >= 2 && record.TbsSignatureAlgorithm.ArcCount <= OBJECT_ID_MAX_ARCS);
  FUZZ_CHECK(record.SignatureAlgorithm.ArcCount >= 2 && record.SignatureAlgorithm.ArcCount <= OBJECT_ID_MAX_ARCS);
  FUZZ_CHECK(record.PublicKeyAlgorithm.ArcCount >= 2 && record.PublicKeyAlgorithm.ArcCount <= OBJECT_ID_MAX_ARCS);
  FUZZ_CHECK(record.CA == 0 || record.CA == 0xFF);
  FUZZ_CHECK((record.ExtensionFlags & ~(CERT_EXT_BASIC_CONSTRAINTS | CERT_EXT_PATH_LENGTH | CERT_EXT_KEY_USAGE)) == 0);
  FUZZ_CHECK(record.Version == 2 || record.ExtensionFlags == 0);
  CheckName(record.Issuer);
  CheckName(record.Subject);
}

// The record's fields other than its pointers into the input and the arena.
bool SameValues(const CertificateRecord& a, const CertificateRecord& b) {
  return a.Version == b.Version && a.SerialNumberLength == b.SerialNumberLength &&
         std::memcmp(a.SerialNumber, b.SerialNumber, sizeof(a.SerialNumber)) == 0 &&
         a.NotBefore == b.NotBefore && a.NotAfter == b.NotAfter &&
         a.Issuer.AttributeCount == b.Issuer.AttributeCount &&
         a.Subject.AttributeCount == b.Subject.AttributeCount &&
         a.PublicKeyLength == b.PublicKeyLength && a.SignatureValueLength == b.SignatureValueLength &&
         a.ExtensionFlags == b.ExtensionFlags && a.CA == b.CA &&
         a.PathLengthConstraint == b.PathLengthConstraint && a.KeyUsage == b.KeyUsage &&
         a.CertificateLength == b.CertificateLength && a.TbsCertificateLength == b.TbsCertificateLength;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  InstallCertArena(Arena(), CERT_ARENA_SIZE);
  const std::unique_ptr<std::uint8_t[]> input(new std::uint8_t[size]);
  if (size != 0) std::memcpy(input.get(), data, size);

  ArenaReset();
  const CertificateRecord* record = ParseCertificate(input.get(), size);
  if (record == nullptr) return 0;
  const Range whole{input.get(), size};
  CheckRecord(*record, whole);

  // Bytes after the certificate play no part.
  const CertificateRecord first = *record;
  const std::size_t alone = static_cast<std::size_t>(record->CertificateLength);
  const std::unique_ptr<std::uint8_t[]> trimmed(new std::uint8_t[alone]);
  std::memcpy(trimmed.get(), input.get(), alone);
  ArenaReset();
  const CertificateRecord* again = ParseCertificate(trimmed.get(), alone);
  FUZZ_CHECK(again != nullptr);
  CheckRecord(*again, Range{trimmed.get(), alone});
  FUZZ_CHECK(SameValues(first, *again));
  ArenaReset();
  return 0;
}
