// Reading the extensions of a version 3 certificate: basicConstraints and
// keyUsage are kept, every other extension is passed over.
#pragma once

#include "secureboot/certificate_record.h"

// Reads the Extensions SEQUENCE at `buffer` (the content of the TBSCertificate's
// [3] element). Each extension's critical flag, when present, must be TRUE:
// an explicit FALSE is not DER and is refused.
//   true   every extension was read; the record's extension fields are set
//   false  an extension is malformed, or a kept one does not parse
[[nodiscard]] bool ParseExtensions(const UINT8* buffer, UINTN length, CertificateRecord* record);

// Reads a BasicConstraints SEQUENCE { cA BOOLEAN OPTIONAL, pathLenConstraint
// INTEGER OPTIONAL } at `buffer`; pathLenConstraint keeps its last four bytes.
//   true   CERT_EXT_BASIC_CONSTRAINTS set, and CA and the path length (with
//          CERT_EXT_PATH_LENGTH) when present
//   false  not a universal SEQUENCE, or its members are not those
[[nodiscard]] bool ParseBasicConstraints(const UINT8* buffer, UINTN length,
                                         CertificateRecord* record);
