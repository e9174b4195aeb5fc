/*
 * Makes a detached PKCS#7 signature with OpenSSL: it parses the certificates and key, checks that
 * they belong together, then builds the structure in steps and encodes its inner SignedData as
 * DER. The order is fixed: the signer and the extra certificates are added to a partial structure
 * before PKCS7_final computes the signature. OpenSSL objects sit in owning pointers, so a failure
 * at any step frees them as the exception leaves.
 */
#include "pkcs7_signer.h"

#include <openssl/err.h>
#include <openssl/pem.h>

#include "openssl_support.h"
#include "tool_error.h"

namespace nvramctl {

namespace {

// Takes the reason from OpenSSL's queue, so call it right after the failing call, before another
// OpenSSL call can change the queue.
[[noreturn]] void Fail(const std::string& message) {
  throw ToolError(kExitFailure, message + ": " + OpenSslReason());
}

X509Ptr ParseCertificate(const Bytes& der) {
  // d2i_X509 advances the pointer it is given, so it gets a separate cursor.
  const unsigned char* cursor = der.data();
  X509Ptr certificate(d2i_X509(nullptr, &cursor, static_cast<long>(der.size())));
  if (!certificate) Fail("the signing certificate does not parse");
  return certificate;
}

// Never asks for a passphrase: the tool runs unattended.
int NoPassphrase(char*, int, int, void*) { return -1; }

KeyPtr ParsePrivateKey(const Bytes& pem) {
  const BioPtr bio = MemoryBio(pem);
  // The callback replaces OpenSSL's default, which would prompt on the terminal; an encrypted key
  // therefore fails here.
  KeyPtr key(PEM_read_bio_PrivateKey(bio.get(), nullptr, NoPassphrase, nullptr));
  if (!key) Fail("--key holds no unencrypted PEM private key");
  return key;
}

}  // namespace

Bytes DetachedSignedData(std::span<const std::uint8_t> content, const SigningIdentity& signer) {
  if (signer.Certificates.empty()) throw ToolError(kExitFailure, "no signing certificate");
  std::vector<X509Ptr> certificates;
  for (const Bytes& der : signer.Certificates) certificates.push_back(ParseCertificate(der));
  const KeyPtr key = ParsePrivateKey(signer.PrivateKeyPem);
  // Without this check a mismatched pair could still yield a signature, but one that does not
  // verify with the certificate it names.
  if (X509_check_private_key(certificates.front().get(), key.get()) != 1) {
    Fail("--key is not the private key of the first certificate of --cert");
  }

  // No signed attributes: the signature covers the content's digest itself.
  const int flags = PKCS7_BINARY | PKCS7_DETACHED | PKCS7_NOATTR | PKCS7_PARTIAL;
  // PKCS7_PARTIAL leaves the structure open, so that the signer can be added with SHA-256 chosen
  // explicitly.
  const Pkcs7Ptr signedData(PKCS7_sign(nullptr, nullptr, nullptr, nullptr, flags));
  if (!signedData) Fail("cannot start the PKCS#7 signature");
  if (PKCS7_sign_add_signer(signedData.get(), certificates.front().get(), key.get(), EVP_sha256(),
                            flags) == nullptr) {
    Fail("cannot add the signer to the PKCS#7 signature");
  }
  // Starts at 1 because adding the signer has already included certificate 0. The message counts
  // from one: i = 1 is certificate 2.
  for (std::size_t i = 1; i < certificates.size(); ++i) {
    if (PKCS7_add_certificate(signedData.get(), certificates[i].get()) != 1) {
      Fail("cannot carry certificate " + std::to_string(i + 1) + " of --cert");
    }
  }
  const BioPtr data = MemoryBio(content);
  if (PKCS7_final(signedData.get(), data.get(), flags) != 1) Fail("cannot sign the content");

  // The descriptor carries the SignedData alone, without its ContentInfo.
  unsigned char* der = nullptr;
  // With a null `der`, OpenSSL allocates the buffer itself; it is copied into `encoded` and then
  // released with OPENSSL_free.
  const int length = i2d_PKCS7_SIGNED(signedData->d.sign, &der);
  if (length <= 0) Fail("cannot encode the PKCS#7 signature");
  Bytes encoded(der, der + length);
  OPENSSL_free(der);
  return encoded;
}

}  // namespace nvramctl
