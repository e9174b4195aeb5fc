// The certificate parser: a DER X.509 certificate read into a
// CertificateRecord, for deciding whether a certificate that a key-variable
// write carries is accepted. Signatures are not checked here.
#pragma once

#include "secureboot/certificate_record.h"

// Reads the certificate at `buffer` (`length` bytes; bytes after the
// certificate's outer SEQUENCE are ignored) into a record taken from the
// certificate arena. The record, its strings and whatever a refused
// certificate left in the arena stay there until the next ArenaReset.
//   the record  the certificate is accepted; its pointers point into `buffer`
//   null        it is not (any part missing or malformed, the signature value
//               not a whole number of bytes), or the arena is out of room
[[nodiscard]] const CertificateRecord* ParseCertificate(const UINT8* buffer, UINTN length);
