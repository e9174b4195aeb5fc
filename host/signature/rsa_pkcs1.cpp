/*
 * Turns a bare RSA modulus into an OpenSSL public key, and checks a PKCS#1 v1.5 signature against
 * a digest computed beforehand. The two functions share no state: a key from the first, or any
 * other EVP_PKEY, can go to the second. Library failures end as a null key or as false, like a
 * refused input.
 */
#include "host/signature/rsa_pkcs1.h"

#include <openssl/core_names.h>
#include <openssl/param_build.h>
#include <openssl/rsa.h>

namespace host {
namespace {

using ParamBuilderHandle = std::unique_ptr<OSSL_PARAM_BLD, OpenSslFree<OSSL_PARAM_BLD_free>>;
using ParamsHandle = std::unique_ptr<OSSL_PARAM, OpenSslFree<OSSL_PARAM_free>>;

constexpr unsigned long kPublicExponent = 65537;

}  // namespace

PkeyHandle RsaKeyFromModulus(std::span<const std::uint8_t> modulus) {
  // The upper bound also keeps the cast to int below exact.
  if (modulus.empty() || modulus.size() > 0x10000) return nullptr;
  BignumHandle n(BN_bin2bn(modulus.data(), static_cast<int>(modulus.size()), nullptr));
  BignumHandle e(BN_new());
  ParamBuilderHandle builder(OSSL_PARAM_BLD_new());
  if (!n || !e || !builder || BN_set_word(e.get(), kPublicExponent) != 1) return nullptr;
  // The builder refers to n and e until OSSL_PARAM_BLD_to_param copies them, so both must live
  // until then.
  if (OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_RSA_N, n.get()) != 1 ||
      OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_RSA_E, e.get()) != 1) {
    return nullptr;
  }
  ParamsHandle params(OSSL_PARAM_BLD_to_param(builder.get()));
  PkeyContextHandle context(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
  if (!params || !context || EVP_PKEY_fromdata_init(context.get()) != 1) return nullptr;
  EVP_PKEY* key = nullptr;
  if (EVP_PKEY_fromdata(context.get(), &key, EVP_PKEY_PUBLIC_KEY, params.get()) != 1) return nullptr;
  return PkeyHandle(key);
}

bool VerifyRsaSha256Signature(EVP_PKEY& key, std::span<const std::uint8_t, 32> digest,
                              std::span<const std::uint8_t> signature) {
  if (EVP_PKEY_get_base_id(&key) != EVP_PKEY_RSA || signature.empty()) return false;
  PkeyContextHandle context(EVP_PKEY_CTX_new(&key, nullptr));
  if (!context || EVP_PKEY_verify_init(context.get()) != 1 ||
      EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_PKCS1_PADDING) != 1 ||
      EVP_PKEY_CTX_set_signature_md(context.get(), EVP_sha256()) != 1) {
    return false;
  }
  // OpenSSL returns 0 for a mismatch and may return a negative value for other errors, so only 1
  // counts as verified.
  return EVP_PKEY_verify(context.get(), signature.data(), signature.size(), digest.data(),
                         digest.size()) == 1;
}

}  // namespace host
