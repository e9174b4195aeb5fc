// The digest and signature routines against the host's signature service on
// OpenSSL, with keys made at test time: a write signed over the bytes the
// signer sees verifies against the digest computed here, under the keys that
// the stores hold, and under no other.
#include <gtest/gtest.h>

#include <string>

#include "host/signature/host_signature_service.h"
#include "secureboot/auth_digest.h"
#include "secureboot/rsa2048_block.h"
#include "secureboot/signature_verification.h"
#include "tests/secureboot/auth_descriptors.h"
#include "tests/secureboot/key_store_fixture.h"
#include "tests/support/test_pki.h"
#include "uefi/guids.h"
#include "uefi/variable_attributes.h"

namespace sigtest {
namespace {

using test_pki::Identity;

// Made once per process: key generation is the slow part.
struct Keys {
  Identity PlatformKey = test_pki::MakeRoot("Test Platform Key");
  Identity KekAuthority = test_pki::MakeRoot("Test KEK Authority");
  // Members are initialized in the order of declaration, so KekAuthority has to stay above this
  // line: it issues the signer.
  Identity KekSigner = test_pki::MakeIssued(KekAuthority, "Test KEK Signer");
  Identity Other = test_pki::MakeRoot("Unrelated Root");
};

// The keys are made at the first call; the tests share them and get them const, so no test can
// alter them for the next.
const Keys& SharedKeys() {
  static const Keys keys;
  return keys;
}

Bytes Der(const Identity& identity) { return test_pki::CertificateDer(*identity.Certificate); }

// Sixteen bytes in the layout of EFI_TIME. The same value goes into the signed bytes and into the
// descriptor; if the two differed, the digest would not match the signature.
const Bytes kTimeStamp = {0xE9, 0x07, 12, 25, 0, 7, 30, 0, 0, 0, 0, 0, 0, 0, 0, 0};
constexpr UINT32 kAttributes = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS |
                               EFI_VARIABLE_RUNTIME_ACCESS |
                               EFI_VARIABLE_TIME_BASED_AUTHENTICATED_WRITE_ACCESS;

class SignatureOpensslTest : public KeyStoreTest {
 protected:
  void SetUp() override {
    KeyStoreTest::SetUp();
    // Set after the base class has done its setup, so this service is the one in place when the
    // test body starts.
    gSecureBoot.SignatureService = service_.Protocol();
  }

  // A time-based write of `payload` to "db" signed by `signer`; the digest is
  // computed over it, the PKCS#7 remembered for the checks.
  EFI_STATUS Write(const Identity& signer, const Bytes& payload,
                   const test_pki::SignOptions& options = {}) {
    // The signature is detached: the PKCS#7 does not carry the bytes it covers, so verification
    // depends on the digest computed from data_ below.
    certData_ = test_pki::SignDetached(
        signer, SignedBytes(kName, kGuid, kAttributes, kTimeStamp, payload), options);
    data_ = TimeBasedData(kTimeStamp, certData_, payload);
    UINTN digestSize = 0;
    // The digest is left in gSecureBoot.WriteDigest, where ByPlatformKey and ByKek pick it up. A
    // Write therefore has to come before either of them, and the next one replaces the digest.
    const EFI_STATUS status = ComputeAuthDigest(kName, &kGuid, kAttributes, data_.data(),
                                                data_.size(), &digestSize);
    // The size is checked on success only, since a refused digest is an expected result in the
    // SHA-1 test.
    if (!EFI_ERROR(status)) {
      EXPECT_EQ(digestSize, 32u);
    }
    return status;
  }
  Bytes WriteDigest() const { return Bytes(gSecureBoot.WriteDigest, gSecureBoot.WriteDigest + 32); }

  // No key is passed in: the test has to Put a "PK" first, and certData_ has to come from the
  // latest Write.
  EFI_STATUS ByPlatformKey() {
    return VerifyByPlatformKey(certData_.data(), certData_.size(), gSecureBoot.WriteDigest, 32);
  }
  EFI_STATUS ByKek() {
    return VerifyByKeyDatabase(u"KEK", &EFI_GLOBAL_VARIABLE, certData_.data(), certData_.size(),
                               gSecureBoot.WriteDigest, 32);
  }

  static constexpr const CHAR16* kName = u"db";
  static constexpr EFI_GUID kGuid = EFI_IMAGE_SECURITY_DATABASE_GUID;
  host::HostSignatureService service_;
  Bytes certData_;
  Bytes data_;
  const Bytes payload_ = SignatureList(EFI_CERT_SHA256_GUID, {Bytes(32, 0x5A)});
};

TEST_F(SignatureOpensslTest, DigestOfTheWriteVerifiesAgainstThePlatformKeyCertificate) {
  const Keys& keys = SharedKeys();
  Put(u"PK", EFI_GLOBAL_VARIABLE, SignatureList(EFI_CERT_X509_GUID, {Der(keys.PlatformKey)}));
  struct Case {
    const char* what;
    test_pki::SignOptions options;
  };
  // With signed attributes the signature covers the attributes, which carry the content's digest;
  // without them it covers the content directly. ContentInfo is the outer wrapper of a PKCS#7
  // message. The same digest has to serve all three.
  const Case cases[] = {
      {"signed attributes", {}},
      {"no signed attributes", {.SignedAttributes = false}},
      {"wrapped in a ContentInfo", {.ContentInfo = true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // An ASSERT, because after a failed write the checks below would run on a digest left by an
    // earlier case.
    ASSERT_STATUS(EFI_SUCCESS, Write(keys.PlatformKey, payload_, c.options));
    // Hashes the same bytes apart from the code under test, so a wrong digest shows up here and
    // not only as a failed verification.
    EXPECT_EQ(WriteDigest(), test_pki::Sha256(SignedBytes(kName, kGuid, kAttributes, kTimeStamp,
                                                          payload_)));
    EXPECT_STATUS(EFI_SUCCESS, ByPlatformKey());
  }
}

TEST_F(SignatureOpensslTest, PlatformKeyRefusesAnotherSignerAndOtherBytes) {
  const Keys& keys = SharedKeys();
  Put(u"PK", EFI_GLOBAL_VARIABLE, SignatureList(EFI_CERT_X509_GUID, {Der(keys.PlatformKey)}));
  ASSERT_STATUS(EFI_SUCCESS, Write(keys.Other, payload_));
  EXPECT_STATUS(EFI_SECURITY_VIOLATION, ByPlatformKey());
  // Signed by the platform key, but a payload byte changed afterwards.
  ASSERT_STATUS(EFI_SUCCESS, Write(keys.PlatformKey, payload_));
  // certData_ keeps the signature over the old payload. Computing the digest still succeeds,
  // because that step does not compare it with the signature; the refusal comes from the
  // verification.
  data_.back() ^= 1;
  UINTN digestSize = 0;
  ASSERT_STATUS(EFI_SUCCESS, ComputeAuthDigest(kName, &kGuid, kAttributes, data_.data(),
                                               data_.size(), &digestSize));
  EXPECT_STATUS(EFI_SECURITY_VIOLATION, ByPlatformKey());
  // The same bytes under other attributes are another digest.
  data_.back() ^= 1;
  // The second XOR has restored the payload byte, so the append bit is the only difference from
  // what was signed.
  ASSERT_STATUS(EFI_SUCCESS, ComputeAuthDigest(kName, &kGuid, kAttributes | EFI_VARIABLE_APPEND_WRITE,
                                               data_.data(), data_.size(), &digestSize));
  EXPECT_STATUS(EFI_SECURITY_VIOLATION, ByPlatformKey());
}

TEST_F(SignatureOpensslTest, Rsa2048PlatformKeyAcceptsOnlyItsOwnSigner) {
  const Keys& keys = SharedKeys();
  const Bytes modulus = test_pki::RsaModulus(*keys.PlatformKey.Key);
  ASSERT_EQ(modulus.size(), 256u);
  // The store holds a bare 256-byte modulus here, not a certificate, so the signer has to be
  // matched by its key.
  Put(u"PK", EFI_GLOBAL_VARIABLE, SignatureList(EFI_CERT_RSA2048_GUID, {modulus}));
  ASSERT_STATUS(EFI_SUCCESS, Write(keys.PlatformKey, payload_));
  EXPECT_STATUS(EFI_SUCCESS, ByPlatformKey());
  ASSERT_STATUS(EFI_SUCCESS, Write(keys.Other, payload_));
  EXPECT_STATUS(EFI_SECURITY_VIOLATION, ByPlatformKey());
}

TEST_F(SignatureOpensslTest, KekCertificateThatIssuedTheSignerIsAccepted) {
  const Keys& keys = SharedKeys();
  // The unrelated certificate comes first, so the search has to go on past a failed match and into
  // a second list.
  Put(u"KEK", EFI_GLOBAL_VARIABLE, Concat({SignatureList(EFI_CERT_X509_GUID, {Der(keys.Other)}),
                                           SignatureList(EFI_CERT_X509_GUID, {Der(keys.KekAuthority)})}));
  Put(u"PK", EFI_GLOBAL_VARIABLE, SignatureList(EFI_CERT_X509_GUID, {Der(keys.PlatformKey)}));
  ASSERT_STATUS(EFI_SUCCESS, Write(keys.KekSigner, payload_));
  // Clears the counts of the setup, so that the 2 below belongs to ByKek alone: one call that
  // fails for the unrelated root and one that succeeds for the issuer.
  service_.ResetCalls();
  EXPECT_STATUS(EFI_SUCCESS, ByKek());
  EXPECT_EQ(service_.Calls().VerifySignedData[SIGNED_DATA_VERIFY], 2u);
  // The platform key did not issue it.
  EXPECT_STATUS(EFI_SECURITY_VIOLATION, ByPlatformKey());
}

TEST_F(SignatureOpensslTest, KekWithoutTheSignersIssuerRefuses) {
  const Keys& keys = SharedKeys();
  // The store is not empty, so the refusal comes from a certificate that does not match and not
  // from a missing key.
  Put(u"KEK", EFI_GLOBAL_VARIABLE, SignatureList(EFI_CERT_X509_GUID, {Der(keys.Other)}));
  ASSERT_STATUS(EFI_SUCCESS, Write(keys.KekSigner, payload_));
  EXPECT_STATUS(EFI_SECURITY_VIOLATION, ByKek());
}

TEST_F(SignatureOpensslTest, SignerIdentityFollowsTheKey) {
  const Keys& keys = SharedKeys();
  // Returns a copy of the 32 bytes, so the result does not change with the next call. The checks
  // inside are EXPECTs because gtest's ASSERTs need a function that returns void.
  auto identify = [&](const Identity& signer, const Bytes& payload) {
    EXPECT_STATUS(EFI_SUCCESS, Write(signer, payload));
    const UINT8* id = nullptr;
    EXPECT_STATUS(EFI_SUCCESS, IdentifySigner(certData_.data(), certData_.size(),
                                              gSecureBoot.WriteDigest, 32, &id));
    return id == nullptr ? Bytes{} : Bytes(id, id + 32);
  };
  const Bytes first = identify(keys.KekSigner, payload_);
  // Failed identifications give empty results, and two of those would compare equal below; the
  // length check rules that out.
  ASSERT_EQ(first.size(), 32u);
  // Another payload means another digest and another signature, yet the identity has to stay the
  // same.
  EXPECT_EQ(identify(keys.KekSigner, Bytes{1, 2, 3}), first);
  EXPECT_NE(identify(keys.Other, payload_), first);
}

TEST_F(SignatureOpensslTest, SignerDigestingWithSha1IsNotDigested) {
  // The status comes from ComputeAuthDigest, before any key is consulted, so no store is filled.
  ASSERT_STATUS(EFI_UNSUPPORTED, Write(SharedKeys().PlatformKey, payload_,
                                       {.Digest = EVP_sha1()}));
}

TEST_F(SignatureOpensslTest, Rsa2048BlockVerifiesOnlyAsSigned) {
  const EVP_PKEY& key = *SharedKeys().PlatformKey.Key;
  const Bytes modulus = test_pki::RsaModulus(const_cast<EVP_PKEY&>(key));
  const Bytes payload = {0xAA, 0xBB, 0xCC, 0xDD, 0xEE};
  const std::uint64_t count = 0x1122334455667788ull;
  Bytes signedBytes = payload;
  // The count is signed after the payload, low byte first: 0x88 up to 0x11. In the data itself it
  // stands at the front, so the signed order is not the stored order.
  for (int i = 0; i < 8; ++i) signedBytes.push_back(static_cast<std::uint8_t>(count >> (8 * i)));
  const Bytes signature =
      test_pki::SignDigest(const_cast<EVP_PKEY&>(key), test_pki::Sha256(signedBytes));
  const Bytes data = CountBasedData(count, modulus, signature, payload);
  // The key starts at 48 and the signature at 48 + 256 = 304; the payload follows at 304 + 256 =
  // 560. The offsets flipped below are the first and last bytes of the count, the key and the
  // signature, and the last payload byte.
  ASSERT_EQ(data.size(), 560 + payload.size());

  EXPECT_STATUS(EFI_SUCCESS, VerifyRsa2048Block(data.data(), data.size(), data.data() + 48));
  // One bit flipped in what the signature covers, in the key, or in the signature.
  for (const std::size_t at : {std::size_t{0}, std::size_t{7}, std::size_t{48}, std::size_t{303},
                               std::size_t{304}, std::size_t{559}, data.size() - 1}) {
    SCOPED_TRACE(at);
    Bytes flipped = data;
    flipped[at] ^= 0x10;
    // The key pointer leads into the flipped copy, so a bit changed in the key is the one the
    // check reads.
    EXPECT_STATUS(EFI_SECURITY_VIOLATION,
                  VerifyRsa2048Block(flipped.data(), flipped.size(), flipped.data() + 48));
  }

  ASSERT_STATUS(EFI_SUCCESS, DigestPublicKey(data.data() + 48));
  // The key digest covers the 256 bytes of the modulus alone, without the exponent.
  EXPECT_EQ(Bytes(gSecureBoot.KeyDigest, gSecureBoot.KeyDigest + 32), test_pki::Sha256(modulus));
}

}  // namespace
}  // namespace sigtest
