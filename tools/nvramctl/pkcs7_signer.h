// The signature of a time-based authenticated write: a PKCS#7 SignedData over
// the bytes it covers, in the form the standard Linux key tools make it.
#pragma once

#include <span>
#include <vector>

#include "byte_appender.h"

namespace nvramctl {

struct SigningIdentity {
  std::vector<Bytes> Certificates;  // DER; the signer's first, then any issuers to carry along
  Bytes PrivateKeyPem;              // the signer's key, unencrypted PEM
};

// The DER SignedData (without the ContentInfo around it) of a detached
// signature over `content`: SHA-256, no signed attributes, so that the
// signature is over the content's digest itself, and every certificate of
// `signer` included. Deterministic for an RSA key. Throws ToolError
// (kExitFailure) when the key cannot be read, or does not match the first
// certificate, or OpenSSL cannot sign.
Bytes DetachedSignedData(std::span<const std::uint8_t> content, const SigningIdentity& signer);

}  // namespace nvramctl
