// VerifyPkcs1Signature: RSA-2048 PKCS#1 v1.5 of a SHA-256 digest under a bare
// modulus with exponent 65537, as an EFI_VARIABLE_AUTHENTICATION block carries it.
#include <gtest/gtest.h>

#include "host/signature/host_signature_service.h"
#include "tests/support/test_pki.h"
#include "uefi/hash_algorithms.h"
#include "uefi/signature_list.h"

namespace {

using test_pki::Bytes;

// Runs the host service's bare-modulus check over a table whose default values describe one valid
// call, so that a row names just what it spoils. The first test makes two RSA keys, signs one
// digest with the first, and for each row builds fresh buffers and two CryptoHandle values
// pointing into them before it compares the status. The second test nulls one pointer per call and
// ends with a complete call whose signature is nonsense. Neither test needs a certificate.
struct Pkcs1Case {
  const char* Name;
  EFI_GUID KeyGuid = EFI_CERT_RSA2048_GUID;
  UINT32 KeySize = 256;
  bool OtherKey = false;
  EFI_GUID HashGuid = EFI_HASH_ALGORITHM_SHA256_GUID;
  UINT32 HashSize = 32;
  bool ChangeDigest = false;
  bool ChangeSignature = false;
  UINTN SignatureSize = 256;
  EFI_STATUS Expected = EFI_SUCCESS;
};

// Three kinds of refusal are kept apart: a wrong GUID gives EFI_UNSUPPORTED, a wrong size
// EFI_INVALID_PARAMETER, and well-formed input that does not match EFI_SECURITY_VIOLATION.
TEST(SignatureServicePkcs1, AcceptsExactlyTheSignatureOfTheDigestUnderTheKey) {
  const test_pki::Identity signer{test_pki::MakeRsaKey(), nullptr};
  const test_pki::Identity other{test_pki::MakeRsaKey(), nullptr};
  const Bytes digest = test_pki::Sha256(Bytes{'d', 'a', 't', 'a', 1, 0, 0, 0, 0, 0, 0, 0});
  const Bytes signature = test_pki::SignDigest(*signer.Key, digest);
  const Bytes modulus = test_pki::RsaModulus(*signer.Key);
  const Bytes otherModulus = test_pki::RsaModulus(*other.Key);
  ASSERT_EQ(modulus.size(), 256u);
  ASSERT_EQ(signature.size(), 256u);

  const Pkcs1Case cases[] = {
      {.Name = "the signature of the digest"},
      {.Name = "another key", .OtherKey = true, .Expected = EFI_SECURITY_VIOLATION},
      {.Name = "a changed digest", .ChangeDigest = true, .Expected = EFI_SECURITY_VIOLATION},
      {.Name = "a changed signature", .ChangeSignature = true,
       .Expected = EFI_SECURITY_VIOLATION},
      {.Name = "a key that is no RSA-2048 modulus", .KeyGuid = EFI_CERT_X509_GUID,
       .Expected = EFI_UNSUPPORTED},
      {.Name = "a digest that is no SHA-256", .HashGuid = EFI_CERT_SHA256_GUID,
       .Expected = EFI_UNSUPPORTED},
      {.Name = "a short modulus", .KeySize = 255, .Expected = EFI_INVALID_PARAMETER},
      {.Name = "a short digest", .HashSize = 20, .Expected = EFI_INVALID_PARAMETER},
      {.Name = "a short signature", .SignatureSize = 255, .Expected = EFI_INVALID_PARAMETER},
  };
  host::HostSignatureService service;
  SignatureServiceProtocol* protocol = service.Protocol();
  for (const Pkcs1Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // Copies per row keep a flipped bit out of the next one; digest and signature stay as signed.
    Bytes key = c.OtherKey ? otherModulus : modulus;
    Bytes hash = digest;
    Bytes sig = signature;
    if (c.ChangeDigest) hash[0] ^= 1;
    if (c.ChangeSignature) sig[100] ^= 0x10;
    // Only the stated sizes shrink in the short rows. The buffers keep their 256 and 32 bytes, so
    // a KeySize of 255 is refused for the number alone. The third fields are nonzero here, and the
    // first row still has to succeed with them.
    const CryptoHandle keyHandle{c.KeyGuid, c.KeySize, 0xFFFFFFFF, key.data()};
    const CryptoHandle hashHandle{c.HashGuid, c.HashSize, 0x12345678, hash.data()};
    EXPECT_EQ(protocol->VerifyPkcs1Signature(protocol, &keyHandle, &hashHandle, sig.data(),
                                             c.SignatureSize, 1),
              c.Expected);
  }
  // Refused calls count as well: nine rows make nine calls on the one service.
  EXPECT_EQ(service.Calls().VerifyPkcs1Signature, std::size(cases));
}

TEST(SignatureServicePkcs1, RefusesNullArguments) {
  host::HostSignatureService service;
  SignatureServiceProtocol* protocol = service.Protocol();
  Bytes key(256, 0xC3), hash(32, 1), signature(256, 2);
  const CryptoHandle keyHandle{EFI_CERT_RSA2048_GUID, 256, 0, key.data()};
  const CryptoHandle hashHandle{EFI_HASH_ALGORITHM_SHA256_GUID, 32, 0, hash.data()};
  // The handle itself is present and its size is right; only the pointer inside is null.
  const CryptoHandle nullBlob{EFI_CERT_RSA2048_GUID, 256, 0, nullptr};
  EXPECT_EQ(protocol->VerifyPkcs1Signature(protocol, nullptr, &hashHandle, signature.data(), 256, 1),
            EFI_INVALID_PARAMETER);
  EXPECT_EQ(protocol->VerifyPkcs1Signature(protocol, &keyHandle, nullptr, signature.data(), 256, 1),
            EFI_INVALID_PARAMETER);
  EXPECT_EQ(protocol->VerifyPkcs1Signature(protocol, &keyHandle, &hashHandle, nullptr, 256, 1),
            EFI_INVALID_PARAMETER);
  EXPECT_EQ(protocol->VerifyPkcs1Signature(protocol, &nullBlob, &hashHandle, signature.data(), 256,
                                           1),
            EFI_INVALID_PARAMETER);
  // Only the self argument is null; the function pointer is still read from the real table.
  EXPECT_EQ(protocol->VerifyPkcs1Signature(nullptr, &keyHandle, &hashHandle, signature.data(), 256,
                                           1),
            EFI_INVALID_PARAMETER);
  // Well-formed but meaningless: a modulus of one repeated byte signs nothing.
  EXPECT_EQ(protocol->VerifyPkcs1Signature(protocol, &keyHandle, &hashHandle, signature.data(),
                                           256, 1),
            EFI_SECURITY_VIOLATION);
}

}  // namespace
