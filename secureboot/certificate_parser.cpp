// Certificate ::= SEQUENCE { tbsCertificate, signatureAlgorithm,
// signatureValue BIT STRING }, every element inside the outer SEQUENCE and the
// outer SEQUENCE inside the bytes passed.
#include "secureboot/certificate_parser.h"

#include "base/base_memory.h"
#include "secureboot/cert_arena.h"
#include "secureboot/tbs_certificate.h"

namespace {

// Reads a certificate's three parts in their encoded order: each reader moves `at` to the byte
// after its element, and `end` keeps the later reads inside the outer SEQUENCE. ParseCertificate
// supplies the zeroed record and hands it out only when ParseInto gets through every part, because
// a false can leave it partly filled.
bool ParseInto(const UINT8* buffer, UINTN length, CertificateRecord* record) {
  DerHeader certificate{};
  if (!ReadUniversalElement(buffer, length, DER_TAG_SEQUENCE, &certificate)) return false;
  const UINT8* end = DerEnd(certificate);
  record->CertificateLength = DerRemaining(buffer, end);

  const UINT8* at = nullptr;
  if (!ParseTbsCertificate(certificate.Content, certificate.Length, record, &at)) return false;
  record->TbsCertificate = certificate.Content;
  // `at` now stands just after the TBSCertificate, so this span counts its header as well as its
  // content.
  record->TbsCertificateLength = DerRemaining(certificate.Content, at);

  if (!ParseAlgorithmIdentifier(at, DerRemaining(at, end), &record->SignatureAlgorithm, &at)) {
    return false;
  }
  DerHeader signature{};
  if (!ReadUniversalElement(at, DerRemaining(at, end), DER_TAG_BIT_STRING, &signature)) {
    return false;
  }
  // The length test must come first, since an empty BIT STRING has no unused-bits byte to read.
  // Content of 257 bytes starting with 0 gives a 256-byte signature.
  if (signature.Length < 1 || signature.Content[0] != 0) return false;
  record->SignatureValue = signature.Content + 1;
  record->SignatureValueLength = signature.Length - 1;
  return true;
}

}  // namespace

const CertificateRecord* ParseCertificate(const UINT8* buffer, UINTN length) {
  auto* record = static_cast<CertificateRecord*>(ArenaAllocate(sizeof(CertificateRecord)));
  if (record == nullptr) return nullptr;
  ZeroMem(record, sizeof(*record));
  record->Certificate = buffer;
  return ParseInto(buffer, length, record) ? record : nullptr;
}
