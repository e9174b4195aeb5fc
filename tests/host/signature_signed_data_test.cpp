// VerifySignedData on PKCS#7 SignedData made at test time: the forms signing
// tools write, the trust decisions, and the refusals of anything that is not
// a valid signature of the digest by a signer the trusted certificate vouches for.
#include <gtest/gtest.h>

#include "tests/host/signature_service_support.h"

namespace {

using signature_test::Answer;
using signature_test::Bytes;
using signature_test::Content;
using signature_test::SharedKeys;
using signature_test::Verify;
using test_pki::SignDetached;
using test_pki::SignOptions;

// Signs a fixed text in many ways and checks what VerifySignedData says of each result. The
// fixture holds a service and the text's SHA-256; the tests make further certificates as they need
// them and call the service through the Verify and DigestIsSha256 helpers. The early tests cover
// container forms, chains and certificate properties, the middle ones expect
// EFI_SECURITY_VIOLATION for spoiled, truncated or random input, and the last two look at the
// reported digest algorithm and the signer identity. The service is handed the digest and not the
// text.
const Bytes kContent = Content("name, GUID, attributes, timestamp and the new value");

class SignedDataTest : public ::testing::Test {
 protected:
  host::HostSignatureService service_;
  // Computed from kContent for each test, so digest and signed text belong together; a test that
  // signs other content has to pass its own digest.
  Bytes digest_ = test_pki::Sha256(kContent);
};

struct Form {
  const char* Name;
  bool SignedAttributes;
  bool ContentInfo;
  bool ByIssuedSigner;  // signed by a certificate the root issued, carried along
};
// The three flags give 2 x 2 x 2 = 8 forms, and each combination appears once.
constexpr Form kForms[] = {
    {"bare, attributes, by the root", true, false, false},
    {"bare, no attributes, by the root", false, false, false},
    {"wrapped, attributes, by the root", true, true, false},
    {"wrapped, no attributes, by the root", false, true, false},
    {"bare, attributes, by an issued signer", true, false, true},
    {"bare, no attributes, by an issued signer", false, false, true},
    {"wrapped, attributes, by an issued signer", true, true, true},
    {"wrapped, no attributes, by an issued signer", false, true, true},
};

TEST_F(SignedDataTest, EveryFormVerifiesAgainstTheRootAndAnswersEachOperation) {
  const auto& keys = SharedKeys();
  for (const Form& form : kForms) {
    SCOPED_TRACE(form.Name);
    // The signer decides the expected modulus below, while the expected anchor is the root in both
    // cases.
    const test_pki::Identity& signer = form.ByIssuedSigner ? keys.Issued : keys.Root;
    const Bytes signedData =
        SignDetached(signer, kContent,
                     {.SignedAttributes = form.SignedAttributes, .ContentInfo = form.ContentInfo});

    const Answer verified = Verify(service_, signedData, &keys.RootDer, digest_, SIGNED_DATA_VERIFY);
    EXPECT_EQ(verified.Status, EFI_SUCCESS);
    // The caller passes the same digest to the next certificate: it comes back as it went.
    EXPECT_EQ(verified.Data, digest_.data());
    EXPECT_EQ(verified.Size, 32u);

    const Answer anchor =
        Verify(service_, signedData, &keys.RootDer, digest_, SIGNED_DATA_VERIFY_RETURN_ANCHOR);
    ASSERT_EQ(anchor.Status, EFI_SUCCESS);
    EXPECT_EQ(anchor.Result(), keys.RootDer);

    const Answer modulus =
        Verify(service_, signedData, nullptr, digest_, SIGNED_DATA_RETURN_SIGNER_MODULUS);
    ASSERT_EQ(modulus.Status, EFI_SUCCESS);
    EXPECT_EQ(modulus.Result(), test_pki::RsaModulus(*signer.Key));
    EXPECT_EQ(modulus.Size, 256u);

    const Answer identity =
        Verify(service_, signedData, nullptr, digest_, SIGNED_DATA_IDENTIFY_SIGNER);
    EXPECT_EQ(identity.Status, EFI_SUCCESS);
    EXPECT_EQ(identity.Size, 32u);

    EXPECT_EQ(signature_test::DigestIsSha256(service_, signedData),
              std::make_pair(EFI_SUCCESS, UINT8{1}));
  }
}

TEST_F(SignedDataTest, TrustFollowsTheChainWhereverTheTrustedCertificateStands) {
  const auto& keys = SharedKeys();
  // Marked as a CA, because it has to vouch for the leaf; a chain through a certificate without
  // that mark is refused in a later test.
  test_pki::Identity intermediate =
      test_pki::MakeIssued(keys.Root, "Test Intermediate", {.Ca = true, .Serial = 3});
  test_pki::Identity leaf = test_pki::MakeIssued(intermediate, "Test Leaf Signer");
  const Bytes intermediateDer = test_pki::CertificateDer(*intermediate.Certificate);
  const Bytes leafDer = test_pki::CertificateDer(*leaf.Certificate);
  // The leaf is carried by default and the intermediate is added to it, but the root is not: it
  // reaches the service only as the trusted argument.
  const Bytes signedData = SignDetached(leaf, kContent, {.Chain = {&intermediate}});

  struct Case {
    const char* Name;
    const Bytes* Trusted;
    EFI_STATUS Expected;
  } const cases[] = {
      {"the root, through the intermediate", &keys.RootDer, EFI_SUCCESS},
      {"the intermediate: a partial chain", &intermediateDer, EFI_SUCCESS},
      {"the signer itself", &leafDer, EFI_SUCCESS},
      {"an unrelated root", &keys.OtherDer, EFI_SECURITY_VIOLATION},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const Answer anchor =
        Verify(service_, signedData, c.Trusted, digest_, SIGNED_DATA_VERIFY_RETURN_ANCHOR);
    ASSERT_EQ(anchor.Status, c.Expected);
    if (c.Expected == EFI_SUCCESS) {
      // The anchor is the certificate that was passed as trusted, not the top of the chain:
      // trusting the intermediate returns the intermediate.
      EXPECT_EQ(anchor.Result(), *c.Trusted);
    }
  }
}

TEST_F(SignedDataTest, NeitherValidityPeriodsNorPurposesMatter) {
  const auto& keys = SharedKeys();
  // A window that opens at day -400 and lasts 30 days closed at day -370, about a year ago.
  test_pki::Identity expired = test_pki::MakeIssued(
      keys.Root, "Expired Signer", {.ValidFromDays = -400, .ValidForDays = 30, .Serial = 4});
  test_pki::Identity notYetValid = test_pki::MakeIssued(
      keys.Root, "Future Signer", {.ValidFromDays = 400, .ValidForDays = 30, .Serial = 5});
  test_pki::Identity serverOnly = test_pki::MakeIssued(
      keys.Root, "Server Signer", {.ExtendedKeyUsage = "serverAuth", .Serial = 6});
  const std::pair<const char*, const test_pki::Identity*> signers[] = {
      {"expired", &expired}, {"not yet valid", &notYetValid}, {"for servers only", &serverOnly}};
  for (const auto& [name, signer] : signers) {
    SCOPED_TRACE(name);
    const Bytes signedData = SignDetached(*signer, kContent);
    EXPECT_EQ(Verify(service_, signedData, &keys.RootDer, digest_, SIGNED_DATA_VERIFY).Status,
              EFI_SUCCESS);
  }
}

TEST_F(SignedDataTest, ASignatureByTheTrustedCertificateMayLeaveItOut) {
  const auto& keys = SharedKeys();
  const Bytes byRoot = SignDetached(keys.Root, kContent, {.CarrySigner = false});
  EXPECT_EQ(Verify(service_, byRoot, &keys.RootDer, digest_, SIGNED_DATA_VERIFY).Status,
            EFI_SUCCESS);
  // An issued signer that is not carried cannot be found, let alone checked.
  const Bytes byIssued = SignDetached(keys.Issued, kContent, {.CarrySigner = false});
  EXPECT_EQ(Verify(service_, byIssued, &keys.RootDer, digest_, SIGNED_DATA_VERIFY).Status,
            EFI_SECURITY_VIOLATION);
  // Without a trusted certificate the signer's key is still needed to check the signature, so this
  // is refused too and no identity is given.
  EXPECT_EQ(Verify(service_, byIssued, nullptr, digest_, SIGNED_DATA_IDENTIFY_SIGNER).Status,
            EFI_SECURITY_VIOLATION);
}

TEST_F(SignedDataTest, RefusesWhatIsNotAValidTrustedSignatureOfTheDigest) {
  const auto& keys = SharedKeys();
  // Serves as signer and as trusted certificate at once, so that the refusal comes from the key
  // size and not from missing trust.
  test_pki::Identity weak = test_pki::MakeRoot("Weak Key", 1024);
  // The path from belowNotCa to the root has no gap, since notCa is carried and the root is
  // trusted; the missing CA mark is what must refuse it.
  test_pki::Identity notCa = test_pki::MakeIssued(keys.Root, "Not A CA", {.Serial = 7});
  test_pki::Identity belowNotCa = test_pki::MakeIssued(notCa, "Below A Non-CA");
  const Bytes weakDer = test_pki::CertificateDer(*weak.Certificate);
  const Bytes good = SignDetached(keys.Issued, kContent);
  // Without signed attributes the signature covers the content digest directly; with them it
  // covers the attributes, which hold the digest. A changed digest therefore fails at two
  // different checks, and both need a case.
  const Bytes goodNoAttributes = SignDetached(keys.Issued, kContent, {.SignedAttributes = false});

  Bytes tamperedSignature = good;
  tamperedSignature.back() ^= 0x01;  // the signature value ends the only SignerInfo
  Bytes trailingByte = good;
  trailingByte.push_back(0);
  Bytes rootWithTrailingByte = keys.RootDer;
  rootWithTrailingByte.push_back(0);
  Bytes changedDigest = digest_;
  changedDigest[31] ^= 0x80;

  struct Case {
    const char* Name;
    Bytes SignedData;
    const Bytes* Trusted;
    Bytes Digest;
  } cases[] = {
      {"another trust anchor", good, &keys.OtherDer, digest_},
      {"a changed digest, with signed attributes", good, &keys.RootDer, changedDigest},
      {"a changed digest, without signed attributes", goodNoAttributes, &keys.RootDer,
       changedDigest},
      {"a changed signature", tamperedSignature, &keys.RootDer, digest_},
      {"a byte after the SignedData", trailingByte, &keys.RootDer, digest_},
      {"a trusted certificate with a byte after it", good, &rootWithTrailingByte, digest_},
      {"a trusted certificate that is no certificate", good, &good, digest_},
      {"a certificate in place of the SignedData", keys.RootDer, &keys.RootDer, digest_},
      {"SHA-1 as the signer's digest", SignDetached(keys.Issued, kContent, {.Digest = EVP_sha1()}),
       &keys.RootDer, digest_},
      {"two signers", SignDetached(keys.Issued, kContent, {.SecondSigner = &keys.Root}),
       &keys.RootDer, digest_},
      {"a 1024-bit signer, even trusted itself", SignDetached(weak, kContent), &weakDer, digest_},
      {"a chain through a certificate that is no CA",
       SignDetached(belowNotCa, kContent, {.Chain = {&notCa}}), &keys.RootDer, digest_},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.Name);
    for (UINT8 operation : {SIGNED_DATA_VERIFY, SIGNED_DATA_VERIFY_RETURN_ANCHOR,
                            SIGNED_DATA_IDENTIFY_SIGNER, SIGNED_DATA_RETURN_SIGNER_MODULUS}) {
      // The trusted certificate goes to the identity and modulus operations too. They succeed with
      // none, but when one is given they have to honour it, so an unrelated root is refused there
      // as well.
      const Answer answer = Verify(service_, c.SignedData, c.Trusted, c.Digest, operation);
      EXPECT_EQ(answer.Status, EFI_SECURITY_VIOLATION) << "operation " << int{operation};
      // A refusal leaves the caller's digest where it was.
      EXPECT_EQ(answer.Data, c.Digest.data());
      EXPECT_EQ(answer.Size, 32u);
    }
  }
}

TEST_F(SignedDataTest, EveryTruncationIsRefusedWithoutReadingPastIt) {
  const auto& keys = SharedKeys();
  for (bool contentInfo : {false, true}) {
    const Bytes whole =
        SignDetached(keys.Issued, kContent, {.ContentInfo = contentInfo, .Chain = {&keys.Root}});
    // Size 0 is left out because it gives EFI_INVALID_PARAMETER and not EFI_SECURITY_VIOLATION;
    // the last size is one byte short of the whole.
    for (std::size_t size = 1; size < whole.size(); ++size) {
      // A copy of exactly `size` bytes, so that ASan sees any read beyond them.
      const Bytes prefix(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size));
      ASSERT_EQ(Verify(service_, prefix, &keys.RootDer, digest_, SIGNED_DATA_VERIFY).Status,
                EFI_SECURITY_VIOLATION)
          << size << " of " << whole.size() << " bytes";
      // Operation 6 must also refuse a cut-off structure, even where the signer's digest algorithm
      // could already be read.
      ASSERT_EQ(signature_test::DigestIsSha256(service_, prefix).first, EFI_SECURITY_VIOLATION)
          << size << " of " << whole.size() << " bytes";
    }
    const Bytes certificatePrefix(keys.RootDer.begin(), keys.RootDer.end() - 1);
    EXPECT_EQ(Verify(service_, whole, &certificatePrefix, digest_, SIGNED_DATA_VERIFY).Status,
              EFI_SECURITY_VIOLATION);
  }
}

TEST_F(SignedDataTest, GarbageIsRefusedByEveryOperation) {
  const auto& keys = SharedKeys();
  std::uint32_t state = 12345;
  for (int round = 0; round < 200; ++round) {
    // The product and remainder bind before the addition, so lengths run from 1 to at most 300 and
    // garbage[0] exists: round 0 gives 1, round 43 gives 1 + 301 % 300 = 2.
    Bytes garbage(1 + round * 7 % 300);
    for (std::uint8_t& byte : garbage) {
      // Unsigned arithmetic wraps at 32 bits, which the generator relies on. The byte comes from
      // bits 16 to 23, as the low bits of such a generator repeat quickly. The fixed seed gives
      // the same bytes in each run, so a failure can be repeated.
      state = state * 1103515245u + 12345u;
      byte = static_cast<std::uint8_t>(state >> 16);
    }
    if (round % 2 == 0) garbage[0] = 0x30;  // at least the tag of a SEQUENCE
    for (UINT8 operation : {SIGNED_DATA_VERIFY, SIGNED_DATA_IDENTIFY_SIGNER}) {
      ASSERT_EQ(Verify(service_, garbage, &keys.RootDer, digest_, operation).Status,
                EFI_SECURITY_VIOLATION);
    }
    ASSERT_EQ(signature_test::DigestIsSha256(service_, garbage).first, EFI_SECURITY_VIOLATION);
  }
}

// Operation 6 reports the algorithm and does not judge it: SHA-1 gives success with 0 here, while
// verifying a SHA-1 signature is refused. A byte of 0 is thus an answer, and a failure shows in
// the status.
TEST_F(SignedDataTest, DigestAlgorithmOfTheSignerIsReportedByOperationSix) {
  const auto& keys = SharedKeys();
  EXPECT_EQ(signature_test::DigestIsSha256(service_, SignDetached(keys.Root, kContent)),
            std::make_pair(EFI_SUCCESS, UINT8{1}));
  EXPECT_EQ(signature_test::DigestIsSha256(
                service_, SignDetached(keys.Root, kContent, {.Digest = EVP_sha384()})),
            std::make_pair(EFI_SUCCESS, UINT8{0}));
  EXPECT_EQ(signature_test::DigestIsSha256(
                service_, SignDetached(keys.Root, kContent, {.ContentInfo = true,
                                                             .Digest = EVP_sha1()})),
            std::make_pair(EFI_SUCCESS, UINT8{0}));
}

TEST_F(SignedDataTest, SignerIdentityIsTheSameForOneKeyAndDiffersBetweenKeys) {
  const auto& keys = SharedKeys();
  Bytes otherDigest = test_pki::Sha256(Content("a later write"));
  // The digest has to be the SHA-256 of the content being signed. Result copies the identity out
  // at once, so that a later call cannot change a value still to be compared.
  auto identify = [&](const test_pki::Identity& signer, Bytes& digest, const Bytes& content,
                      const SignOptions& options) {
    const Answer answer =
        Verify(service_, SignDetached(signer, content, options), nullptr, digest,
               SIGNED_DATA_IDENTIFY_SIGNER);
    EXPECT_EQ(answer.Status, EFI_SUCCESS);
    EXPECT_EQ(answer.Size, 32u);
    return answer.Result();
  };
  const Bytes first = identify(keys.Issued, digest_, kContent, {});
  // Another write, another form of SignedData, the same key.
  EXPECT_EQ(identify(keys.Issued, otherDigest, Content("a later write"),
                     {.SignedAttributes = false, .ContentInfo = true, .Chain = {&keys.Root}}),
            first);
  // A renewed certificate for the same key is the same signer.
  test_pki::Identity renewed;
  // Both identities will release the key, so a second reference is taken first; without it the key
  // would be freed twice.
  EVP_PKEY_up_ref(keys.Issued.Key.get());
  renewed.Key.reset(keys.Issued.Key.get());
  // Subject name and serial number differ from the issued certificate, so an equal identity has to
  // come from the key.
  renewed.Certificate = test_pki::MakeCertificate(*renewed.Key, "Renewed Update Signer",
                                                  &keys.Root, {.Serial = 8});
  EXPECT_EQ(identify(renewed, digest_, kContent, {}), first);

  EXPECT_NE(identify(keys.Root, digest_, kContent, {}), first);
  EXPECT_NE(identify(keys.Other, digest_, kContent, {}), first);
}

}  // namespace
