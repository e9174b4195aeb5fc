// The two checks of a SignedData against the SHA-256 digest of the bytes it
// signs: the SignerInfo's signature (over the digest, or over its signed
// attributes whose messageDigest is the digest), and the signer certificate's
// chain to one trusted certificate.
#pragma once

#include <cstdint>
#include <span>

#include "host/signature/openssl_handles.h"
#include "host/signature/signed_data.h"

namespace host {

// Checks the one SignerInfo of `data` against `digest`: its digest algorithm is
// SHA-256; with signed attributes, exactly one messageDigest attribute holds an
// OCTET STRING equal to `digest` and the signature covers the DER of the
// attributes as a SET; without them, the signature covers `digest` itself. The
// signature is RSA PKCS#1 v1.5 with a key of at least `minKeyBits`.
// The signer certificate is found by issuer and serial number among the
// certificates carried along, else it is `trusted` (may be null).
// Returns the signer certificate (owned by `data` or `trusted`), null on any failure.
X509* VerifySigner(const SignedData& data, std::span<const std::uint8_t, 32> digest,
                   X509* trusted, unsigned minKeyBits);

// Builds and checks the chain from `signer` to `trusted`, the only trust
// anchor, through the certificates carried along (`untrusted`, may be null):
// a partial chain is enough, any purpose, no time check. Returns the chain's
// member that is the trusted certificate, null when there is no valid chain.
X509Handle VerifyChain(X509& signer, STACK_OF(X509)* untrusted, X509& trusted);

}  // namespace host
