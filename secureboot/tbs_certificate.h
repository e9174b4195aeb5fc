// Reading the parts of a certificate that are signed (the TBSCertificate) and
// the AlgorithmIdentifier that also names the outer signature.
#pragma once

#include "secureboot/certificate_record.h"

// Reads the AlgorithmIdentifier SEQUENCE at `buffer`: its OBJECT IDENTIFIER is
// kept in *algorithm, the parameters are passed over unread. *next is the
// byte after the SEQUENCE.
//   false  not a universal SEQUENCE that begins with an OBJECT IDENTIFIER
[[nodiscard]] bool ParseAlgorithmIdentifier(const UINT8* buffer, UINTN length, ObjectId* algorithm,
                                            const UINT8** next);

// Reads the SubjectPublicKeyInfo SEQUENCE at `buffer`: the algorithm, then a
// BIT STRING whose bytes after the unused-bits byte are the key. *next is the
// byte after the SEQUENCE.
//   false  an element is missing or not of that kind, or the BIT STRING is empty
[[nodiscard]] bool ParseSubjectPublicKeyInfo(const UINT8* buffer, UINTN length,
                                             CertificateRecord* record, const UINT8** next);

// Reads the TBSCertificate SEQUENCE at `buffer` into the record: version,
// serial number (1 to 20 bytes, stored without its leading zero bytes),
// signature algorithm, issuer, validity, subject, public key and, in a
// version 3 certificate, the extensions. An element after the public key that
// is not a unique ID or the extensions ends the reading; so does version 1.
// *next is the byte after the SEQUENCE.
//   false  any part is missing or malformed, a version above 3, or extensions
//          in a certificate of another version
[[nodiscard]] bool ParseTbsCertificate(const UINT8* buffer, UINTN length, CertificateRecord* record,
                                       const UINT8** next);
