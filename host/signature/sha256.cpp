/*
 * Feeds the parts in order to one OpenSSL digest context, so where the bytes are split does not
 * affect the digest; the single-run overload passes a one-element list.
 */
#include "host/signature/sha256.h"

#include "host/signature/openssl_handles.h"

namespace host {

std::optional<Sha256Digest> Sha256Of(std::span<const std::span<const std::uint8_t>> parts) {
  DigestContextHandle context(EVP_MD_CTX_new());
  if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) return std::nullopt;
  for (std::span<const std::uint8_t> part : parts) {
    // An empty span may hold a null pointer and adds nothing to the digest.
    if (!part.empty() && EVP_DigestUpdate(context.get(), part.data(), part.size()) != 1) {
      return std::nullopt;
    }
  }
  Sha256Digest digest{};
  unsigned int size = 0;
  if (EVP_DigestFinal_ex(context.get(), digest.data(), &size) != 1 || size != digest.size()) {
    return std::nullopt;
  }
  return digest;
}

std::optional<Sha256Digest> Sha256Of(std::span<const std::uint8_t> bytes) {
  const std::span<const std::uint8_t> parts[] = {bytes};
  return Sha256Of(parts);
}

}  // namespace host
