// Keys, certificates and PKCS#7 signatures made at test time with OpenSSL, for
// tests of the signature service and of authenticated variables. Nothing of
// it is stored: every run makes fresh keys. Header-only; link OpenSSL::Crypto
// (nvram_host brings it).
#pragma once

#include <openssl/evp.h>
#include <openssl/pkcs7.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/signature/openssl_handles.h"

namespace test_pki {

using Bytes = std::vector<std::uint8_t>;

inline void Require(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test PKI: ") + what);
}

// A key pair and a certificate for its public key.
struct Identity {
  host::PkeyHandle Key;
  host::X509Handle Certificate;
};

inline host::PkeyHandle MakeRsaKey(unsigned bits = 2048) {
  host::PkeyHandle key(EVP_RSA_gen(bits));
  Require(key != nullptr, "RSA key generation");
  return key;
}

inline void AddExtension(X509& certificate, X509& issuer, int nid, const char* value) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, &issuer, &certificate, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
  Require(extension != nullptr && X509_add_ext(&certificate, extension, -1) == 1, "extension");
  X509_EXTENSION_free(extension);
}

struct CertificateOptions {
  bool Ca = false;         // basicConstraints CA:TRUE, as an issuer needs
  long ValidFromDays = -1;  // relative to now
  long ValidForDays = 30;
  const char* ExtendedKeyUsage = nullptr;  // e.g. "serverAuth"
  long Serial = 1;
};

// A certificate for `key` named CN=`name`, signed by `issuer` (self-signed
// when `issuer` is null) with SHA-256.
inline host::X509Handle MakeCertificate(EVP_PKEY& key, const std::string& name,
                                        const Identity* issuer, const CertificateOptions& options) {
  host::X509Handle certificate(X509_new());
  Require(certificate != nullptr && X509_set_version(certificate.get(), 2) == 1, "certificate");
  ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), options.Serial);
  X509_gmtime_adj(X509_getm_notBefore(certificate.get()), options.ValidFromDays * 86400);
  X509_gmtime_adj(X509_getm_notAfter(certificate.get()),
                  (options.ValidFromDays + options.ValidForDays) * 86400);
  X509_NAME* subject = X509_get_subject_name(certificate.get());
  X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(name.c_str()), -1, -1, 0);
  X509* issuerCertificate = issuer ? issuer->Certificate.get() : certificate.get();
  EVP_PKEY* issuerKey = issuer ? issuer->Key.get() : &key;
  Require(X509_set_issuer_name(certificate.get(), X509_get_subject_name(issuerCertificate)) == 1 &&
              X509_set_pubkey(certificate.get(), &key) == 1,
          "certificate names");
  AddExtension(*certificate, *issuerCertificate, NID_basic_constraints,
               options.Ca ? "critical,CA:TRUE" : "CA:FALSE");
  AddExtension(*certificate, *issuerCertificate, NID_subject_key_identifier, "hash");
  if (options.ExtendedKeyUsage != nullptr) {
    AddExtension(*certificate, *issuerCertificate, NID_ext_key_usage, options.ExtendedKeyUsage);
  }
  Require(X509_sign(certificate.get(), issuerKey, EVP_sha256()) > 0, "certificate signature");
  return certificate;
}

// A self-signed CA, as a platform key or a key database certificate is.
inline Identity MakeRoot(const std::string& name, unsigned bits = 2048) {
  Identity identity{MakeRsaKey(bits), nullptr};
  identity.Certificate = MakeCertificate(*identity.Key, name, nullptr, {.Ca = true});
  return identity;
}

// A certificate that `issuer` issued, for a new key.
inline Identity MakeIssued(const Identity& issuer, const std::string& name,
                           CertificateOptions options = {.Serial = 2}, unsigned bits = 2048) {
  Identity identity{MakeRsaKey(bits), nullptr};
  identity.Certificate = MakeCertificate(*identity.Key, name, &issuer, options);
  return identity;
}

inline Bytes CertificateDer(X509& certificate) {
  unsigned char* encoded = nullptr;
  const int size = i2d_X509(&certificate, &encoded);
  host::OpenSslBytes owner(encoded);
  Require(size > 0, "certificate encoding");
  return Bytes(encoded, encoded + size);
}

// The RSA modulus, big-endian, as an EFI_CERT_RSA2048 entry holds it.
inline Bytes RsaModulus(EVP_PKEY& key) {
  BIGNUM* n = nullptr;
  Require(EVP_PKEY_get_bn_param(&key, "n", &n) == 1, "modulus");
  host::BignumHandle owner(n);
  Bytes modulus(static_cast<std::size_t>(BN_num_bytes(n)));
  BN_bn2bin(n, modulus.data());
  return modulus;
}

inline Bytes Sha256(std::span<const std::uint8_t> bytes) {
  Bytes digest(32);
  unsigned int size = 0;
  Require(EVP_Digest(bytes.data(), bytes.size(), digest.data(), &size, EVP_sha256(), nullptr) == 1,
          "digest");
  return digest;
}

// A PKCS#1 v1.5 signature of a SHA-256 digest.
inline Bytes SignDigest(EVP_PKEY& key, std::span<const std::uint8_t> digest) {
  host::PkeyContextHandle context(EVP_PKEY_CTX_new(&key, nullptr));
  std::size_t size = 0;
  Require(context && EVP_PKEY_sign_init(context.get()) == 1 &&
              EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_PKCS1_PADDING) == 1 &&
              EVP_PKEY_CTX_set_signature_md(context.get(), EVP_sha256()) == 1 &&
              EVP_PKEY_sign(context.get(), nullptr, &size, digest.data(), digest.size()) == 1,
          "signature set-up");
  Bytes signature(size);
  Require(EVP_PKEY_sign(context.get(), signature.data(), &size, digest.data(), digest.size()) == 1,
          "signature");
  signature.resize(size);
  return signature;
}

struct SignOptions {
  bool SignedAttributes = true;   // false: the signature covers the content digest itself
  bool ContentInfo = false;       // false: the bare SignedData, as variable descriptors carry it
  bool CarrySigner = true;        // the signer's certificate goes along
  std::vector<const Identity*> Chain{};  // further certificates carried along
  const EVP_MD* Digest = nullptr;        // null: SHA-256
  const Identity* SecondSigner = nullptr;
};

// A detached PKCS#7 SignedData over `content`, signed by `signer`.
inline Bytes SignDetached(const Identity& signer, std::span<const std::uint8_t> content,
                          const SignOptions& options = {}) {
  int flags = PKCS7_DETACHED | PKCS7_BINARY | PKCS7_NOSMIMECAP | PKCS7_PARTIAL;
  if (!options.SignedAttributes) flags |= PKCS7_NOATTR;
  if (!options.CarrySigner) flags |= PKCS7_NOCERTS;
  host::Pkcs7Handle p7(PKCS7_sign(nullptr, nullptr, nullptr, nullptr, flags));
  Require(p7 != nullptr, "PKCS#7 set-up");
  const EVP_MD* digest = options.Digest ? options.Digest : EVP_sha256();
  Require(PKCS7_sign_add_signer(p7.get(), signer.Certificate.get(), signer.Key.get(), digest,
                                flags) != nullptr,
          "PKCS#7 signer");
  if (options.SecondSigner != nullptr) {
    Require(PKCS7_sign_add_signer(p7.get(), options.SecondSigner->Certificate.get(),
                                  options.SecondSigner->Key.get(), digest, flags) != nullptr,
            "PKCS#7 second signer");
  }
  for (const Identity* extra : options.Chain) {
    Require(PKCS7_add_certificate(p7.get(), extra->Certificate.get()) == 1, "PKCS#7 certificate");
  }
  BIO* input = BIO_new_mem_buf(content.data(), static_cast<int>(content.size()));
  const bool finished = input != nullptr && PKCS7_final(p7.get(), input, flags) == 1;
  BIO_free(input);
  Require(finished, "PKCS#7 signature");
  unsigned char* encoded = nullptr;
  const int size = options.ContentInfo ? i2d_PKCS7(p7.get(), &encoded)
                                       : i2d_PKCS7_SIGNED(p7->d.sign, &encoded);
  host::OpenSslBytes owner(encoded);
  Require(size > 0, "PKCS#7 encoding");
  return Bytes(encoded, encoded + size);
}

}  // namespace test_pki
