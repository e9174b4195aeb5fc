// RSA PKCS#1 v1.5 signatures of SHA-256 digests, checked with OpenSSL.
#pragma once

#include <cstdint>
#include <span>

#include "host/signature/openssl_handles.h"

namespace host {

// The public key with `modulus` (big-endian, no sign byte) and exponent 65537;
// null when the modulus is empty or the library refuses it.
PkeyHandle RsaKeyFromModulus(std::span<const std::uint8_t> modulus);

// Whether `signature` is a PKCS#1 v1.5 signature (DigestInfo with the SHA-256
// identifier) of `digest` under the RSA key `key`. False for any other key type.
bool VerifyRsaSha256Signature(EVP_PKEY& key, std::span<const std::uint8_t, 32> digest,
                              std::span<const std::uint8_t> signature);

}  // namespace host
