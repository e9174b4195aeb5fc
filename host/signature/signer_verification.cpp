#include "host/signature/signer_verification.h"

#include <openssl/objects.h>
#include <openssl/x509v3.h>

#include <cstring>
#include <optional>

#include "host/signature/rsa_pkcs1.h"
#include "host/signature/sha256.h"

namespace host {
namespace {

bool SameIssuerAndSerial(X509& certificate, const PKCS7_ISSUER_AND_SERIAL& id) {
  return id.issuer != nullptr && id.serial != nullptr &&
         X509_NAME_cmp(X509_get_issuer_name(&certificate), id.issuer) == 0 &&
         ASN1_INTEGER_cmp(X509_get0_serialNumber(&certificate), id.serial) == 0;
}

X509* FindSignerCertificate(const SignedData& data, X509* trusted) {
  PKCS7_ISSUER_AND_SERIAL& id = *data.Signer().issuer_and_serial;
  if (data.Certificates() != nullptr && id.issuer != nullptr && id.serial != nullptr) {
    X509* carried = X509_find_by_issuer_and_serial(data.Certificates(), id.issuer, id.serial);
    if (carried != nullptr) return carried;
  }
  // A signature made with the trusted certificate itself may leave it out.
  if (trusted != nullptr && SameIssuerAndSerial(*trusted, id)) return trusted;
  return nullptr;
}

// The messageDigest attribute's value, when there is exactly one such
// attribute with exactly one OCTET STRING value; null otherwise.
const ASN1_OCTET_STRING* MessageDigestAttribute(const STACK_OF(X509_ATTRIBUTE)* attributes) {
  const int index = X509at_get_attr_by_NID(attributes, NID_pkcs9_messageDigest, -1);
  if (index < 0 || X509at_get_attr_by_NID(attributes, NID_pkcs9_messageDigest, index) >= 0) {
    return nullptr;
  }
  X509_ATTRIBUTE* attribute = X509at_get_attr(attributes, index);
  if (attribute == nullptr || X509_ATTRIBUTE_count(attribute) != 1) return nullptr;
  ASN1_TYPE* value = X509_ATTRIBUTE_get0_type(attribute, 0);
  if (value == nullptr || ASN1_TYPE_get(value) != V_ASN1_OCTET_STRING) return nullptr;
  return value->value.octet_string;
}

// What the signature covers: the digest itself, or the digest of the signed
// attributes once their messageDigest is found to be the digest.
std::optional<Sha256Digest> SignedDigest(PKCS7_SIGNER_INFO& signer,
                                         std::span<const std::uint8_t, 32> digest) {
  Sha256Digest given{};
  std::memcpy(given.data(), digest.data(), given.size());
  if (signer.auth_attr == nullptr) return given;

  const ASN1_OCTET_STRING* messageDigest = MessageDigestAttribute(signer.auth_attr);
  if (messageDigest == nullptr || ASN1_STRING_length(messageDigest) != 32 ||
      std::memcmp(ASN1_STRING_get0_data(messageDigest), digest.data(), 32) != 0) {
    return std::nullopt;
  }
  // The signature covers the attributes with the SET OF tag in place of the
  // [0] IMPLICIT tag they carry here, in the order they arrived.
  unsigned char* encoded = nullptr;
  const int size = ASN1_item_i2d(reinterpret_cast<ASN1_VALUE*>(signer.auth_attr), &encoded,
                                 ASN1_ITEM_rptr(PKCS7_ATTR_VERIFY));
  OpenSslBytes owner(encoded);
  if (size <= 0 || encoded == nullptr) return std::nullopt;
  return Sha256Of(std::span<const std::uint8_t>(encoded, static_cast<std::size_t>(size)));
}

bool IsRsaSignatureAlgorithm(const X509_ALGOR& algorithm) {
  const int nid = OBJ_obj2nid(algorithm.algorithm);
  return nid == NID_rsaEncryption || nid == NID_sha256WithRSAEncryption;
}

}  // namespace

X509* VerifySigner(const SignedData& data, std::span<const std::uint8_t, 32> digest,
                   X509* trusted, unsigned minKeyBits) {
  PKCS7_SIGNER_INFO& signer = data.Signer();
  if (!data.SignerDigestsWithSha256() || !IsRsaSignatureAlgorithm(*signer.digest_enc_alg)) {
    return nullptr;
  }
  X509* certificate = FindSignerCertificate(data, trusted);
  if (certificate == nullptr) return nullptr;
  EVP_PKEY* key = X509_get0_pubkey(certificate);
  if (key == nullptr || EVP_PKEY_get_base_id(key) != EVP_PKEY_RSA ||
      EVP_PKEY_get_bits(key) < static_cast<int>(minKeyBits)) {
    return nullptr;
  }
  const std::optional<Sha256Digest> covered = SignedDigest(signer, digest);
  if (!covered) return nullptr;
  const std::span<const std::uint8_t> signature(
      ASN1_STRING_get0_data(signer.enc_digest),
      static_cast<std::size_t>(ASN1_STRING_length(signer.enc_digest)));
  return VerifyRsaSha256Signature(*key, *covered, signature) ? certificate : nullptr;
}

X509Handle VerifyChain(X509& signer, STACK_OF(X509)* untrusted, X509& trusted) {
  X509StoreHandle store(X509_STORE_new());
  X509StoreContextHandle context(X509_STORE_CTX_new());
  if (!store || !context || X509_STORE_add_cert(store.get(), &trusted) != 1 ||
      X509_STORE_CTX_init(context.get(), store.get(), &signer, untrusted) != 1) {
    return nullptr;
  }
  // The trusted certificate anchors the chain wherever it stands in it; key
  // databases hold certificates without their validity periods mattering.
  X509_STORE_CTX_set_flags(context.get(), X509_V_FLAG_PARTIAL_CHAIN | X509_V_FLAG_NO_CHECK_TIME);
  if (X509_STORE_CTX_set_purpose(context.get(), X509_PURPOSE_ANY) != 1 ||
      X509_verify_cert(context.get()) != 1) {
    return nullptr;
  }
  // The trusted certificate is the only anchor, so a valid chain holds it; it
  // need not end the chain: the search may run on past a trusted signer.
  STACK_OF(X509)* chain = X509_STORE_CTX_get0_chain(context.get());
  for (int i = 0; chain != nullptr && i < sk_X509_num(chain); ++i) {
    X509* member = sk_X509_value(chain, i);
    if (member != nullptr && X509_cmp(member, &trusted) == 0 && X509_up_ref(member) == 1) {
      return X509Handle(member);
    }
  }
  return nullptr;
}

}  // namespace host
