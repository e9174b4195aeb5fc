// X.509 certificates from the files platform engineers keep them in: PEM
// (one or more "CERTIFICATE" blocks, e.g. a certificate with its issuers) or
// DER (one certificate filling the file).
#pragma once

#include <string>
#include <vector>

#include "byte_appender.h"

namespace nvramctl {

// The DER bytes of every certificate in the file, in file order, exactly as
// the file encodes them. Throws ToolError (kExitFailure) when the file cannot
// be read, holds no certificate, or a certificate in it does not parse.
std::vector<Bytes> ReadCertificates(const std::string& path);

}  // namespace nvramctl
