// A PKCS#7 SignedData as an EFI_VARIABLE_AUTHENTICATION_2 descriptor carries
// it: the bare SignedData structure, or the same wrapped in a ContentInfo of
// type signedData, as signing tools write either. The content itself is
// detached (the signed bytes are the variable's), and there is one signer.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "host/signature/openssl_handles.h"

namespace host {

// The most bytes of signed data or of a certificate the service decodes;
// far above any real descriptor, and within what OpenSSL's `long` lengths hold.
inline constexpr std::size_t kMaxDerInputSize = std::size_t{1} << 20;

class SignedData {
 public:
  // Decodes `der`, which must be exactly one DER object of either form, with no
  // byte after it, carrying exactly one SignerInfo. Null for anything else.
  static std::unique_ptr<SignedData> Decode(std::span<const std::uint8_t> der);

  PKCS7_SIGNER_INFO& Signer() const { return *signer_; }
  // The certificates carried along; null when there are none.
  STACK_OF(X509)* Certificates() const { return content_->cert; }
  // Whether the signer's digest algorithm is SHA-256.
  bool SignerDigestsWithSha256() const;

 private:
  SignedData() = default;

  Pkcs7Handle wrapped_;      // set for the ContentInfo form
  Pkcs7SignedHandle bare_;   // set for the bare form
  PKCS7_SIGNED* content_ = nullptr;  // inside one of the two
  PKCS7_SIGNER_INFO* signer_ = nullptr;
};

// Decodes exactly one DER certificate filling all of `der`; null otherwise.
X509Handle DecodeDerCertificate(std::span<const std::uint8_t> der);

}  // namespace host
