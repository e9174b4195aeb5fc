// The calls the digest and signature routines make to the signature service,
// argument by argument, against a recording service with scripted answers;
// the keys are read from stores that end with their last byte.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "secureboot/auth_digest.h"
#include "secureboot/rsa2048_block.h"
#include "secureboot/signature_verification.h"
#include "tests/secureboot/auth_descriptors.h"
#include "tests/secureboot/key_store_fixture.h"
#include "tests/secureboot/recording_signature_service.h"
#include "uefi/guids.h"
#include "uefi/hash_algorithms.h"
#include "uefi/variable_authentication.h"

namespace sigtest {
namespace {

// Calls the digest and signature routines with a recording service in place of the real one and
// checks both the arguments they pass and the status they make of its answers. A test stores its
// keys, scripts the answers in call order, runs a routine and inspects the recorded calls. Many
// checks compare addresses and not just contents, to show that data is used in place and digests
// land in the right gSecureBoot buffer. An empty call record shows that bad input was refused
// before the service was reached. Pattern supplies distinguishable bytes for all of this.
Bytes Pattern(std::size_t size, std::uint8_t seed) {
  Bytes out(size);
  // Each step adds 7, and the cast wraps at 256. As 7 is odd, a value recurs only after 256 bytes,
  // so a slice taken at a wrong offset does not compare equal.
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<std::uint8_t>(seed + 7 * i);
  return out;
}

// `bytes` without their last `count`.
Bytes Cut(const Bytes& bytes, std::size_t count) {
  return Bytes(bytes.begin(), bytes.end() - static_cast<std::ptrdiff_t>(count));
}

// The three certificates have equal lengths, which lets them share a signature list. With its
// 16-byte owner each makes an entry of 56 bytes, and a list with one entry is 28 + 56 = 84 bytes
// long; the malformed lists further down are built from these numbers.
const Bytes kCertA = Pattern(40, 0x10);
const Bytes kCertB = Pattern(40, 0x20);
const Bytes kCertC = Pattern(40, 0x30);
// 256 bytes are the 2048 bits of an RSA-2048 modulus.
const Bytes kModulus = Pattern(256, 0x40);

// A HashData call of SHA-256 into `digest` over `elements` elements.
::testing::AssertionResult IsSha256Into(const HashCall& call, const UINT8* digest,
                                        std::size_t elements) {
  if (!GuidEquals(call.Algorithm, EFI_HASH_ALGORITHM_SHA256_GUID)) {
    return ::testing::AssertionFailure() << "algorithm " << nvtest::GuidText(call.Algorithm);
  }
  // The address is compared, not the contents: a digest written to some other buffer would be
  // missed by the code that later reads this one.
  if (call.Digest != digest) return ::testing::AssertionFailure() << "another digest buffer";
  if (call.Elements.size() != elements) {
    return ::testing::AssertionFailure() << call.Elements.size() << " elements";
  }
  return ::testing::AssertionSuccess();
}

// A scripted answer of the service and the status it must lead to.
struct AnswerCase {
  const char* what;
  SignedDataAnswer answer;
  EFI_STATUS expected;
};

class SignatureCallsTest : public KeyStoreTest {
 protected:
  void SetUp() override {
    KeyStoreTest::SetUp();
    // The pointer is set here and not again in OnlyVariable, so ResetDriverState has to leave it
    // in place for the tests that expect calls after it.
    gSecureBoot.SignatureService = service_.Protocol();
  }

  EFI_STATUS ByPlatformKey() {
    return VerifyByPlatformKey(signedData_.data(), signedData_.size(), digest_.data(),
                               digest_.size());
  }
  EFI_STATUS ByKek() {
    return VerifyByKeyDatabase(u"KEK", &EFI_GLOBAL_VARIABLE, signedData_.data(),
                               signedData_.size(), digest_.data(), digest_.size());
  }

  // A VerifySignedData call of the verifying operations: signed data and
  // digest passed as given, flags 2.
  void ExpectVerifyCall(const SignedDataCall& call, UINT8 operation) {
    EXPECT_EQ(call.Operation, operation);
    EXPECT_EQ(call.Flags, 2u);
    // Equal addresses show that the signed data is handed over in place and not as a copy.
    EXPECT_EQ(call.SignedData, signedData_.data());
    EXPECT_EQ(call.SignedDataSize, signedData_.size());
    // The digest goes in through the same data pointer and size that the service may redirect to
    // its result.
    EXPECT_EQ(call.DataIn, digest_.data());
    EXPECT_TRUE(call.DataSizeGiven);
    EXPECT_EQ(call.DataSizeIn, digest_.size());
  }

  // (name, guid) = `data` in the only store, and a service not called yet.
  void OnlyVariable(std::u16string_view name, const EFI_GUID& guid, const Bytes& data) {
    ResetDriverState();
    service_.Reset();
    Put(name, guid, data);
  }

  // `routine` with `c.answer` scripted: its status must be `c.expected`, after
  // exactly one VerifySignedData call, which is returned.
  SignedDataCall AnswerOnce(const AnswerCase& c, const std::function<EFI_STATUS()>& routine) {
    // Drops the calls and answers of the previous case, so the count below covers this routine
    // alone.
    service_.Reset();
    service_.SignedDataAnswers.push_back(c.answer);
    EXPECT_STATUS(c.expected, routine());
    EXPECT_EQ(service_.SignedDataCalls.size(), 1u);
    // With no recorded call an empty one is returned. The expectation above has already failed by
    // then, and the caller's checks can still run without indexing an empty vector.
    return service_.SignedDataCalls.empty() ? SignedDataCall{} : service_.SignedDataCalls[0];
  }

  RecordingSignatureService service_;
  Bytes signedData_ = Pattern(90, 0x77);
  Bytes digest_ = Pattern(32, 0x99);
};

// --- ComputeAuthDigest -------------------------------------------------------

// A descriptor around `certData`, then `payload`; the digest does not look
// inside the TimeStamp.
Bytes TimeBasedData(const Bytes& certData, const Bytes& payload) {
  // The qualification is needed: this two-argument function hides the three-argument one of the
  // enclosing namespace from unqualified lookup.
  return sigtest::TimeBasedData(Pattern(16, 0x60), certData, payload);
}

TEST_F(SignatureCallsTest, AuthDigestAsksForTheSignersAlgorithmThenHashesFiveElements) {
  const Bytes certData = Pattern(50, 0x01);
  const Bytes payload = Pattern(33, 0x02);
  const Bytes data = TimeBasedData(certData, payload);
  const std::u16string name = u"db";
  const EFI_GUID guid = EFI_IMAGE_SECURITY_DATABASE_GUID;
  // A 1 written by the service means that the signer used SHA-256, without which no hash is
  // computed.
  service_.SignedDataAnswers.push_back({.WriteByte = 1});
  service_.HashAnswers.push_back({.Status = EFI_SUCCESS, .Fill = 0x3C});
  UINTN digestSize = 0;
  ASSERT_STATUS(EFI_SUCCESS, ComputeAuthDigest(name.c_str(), &guid, 0x12345667, data.data(),
                                               data.size(), &digestSize));
  EXPECT_EQ(digestSize, 32u);
  // The query must come first, as its answer decides whether the write is hashed at all.
  ASSERT_EQ(service_.Order, (std::vector<Call>{Call::kVerifySignedData, Call::kHashData}));

  const SignedDataCall& query = service_.SignedDataCalls[0];
  EXPECT_EQ(query.Operation, SIGNED_DATA_DIGEST_IS_SHA256);
  EXPECT_EQ(query.Flags, 1u);
  // The signed data starts at offset 40: 16 bytes of TimeStamp, then the 24-byte certificate
  // header that ends with its type GUID.
  EXPECT_EQ(query.SignedData, data.data() + 40);
  EXPECT_EQ(query.SignedDataSize, certData.size());
  EXPECT_EQ(query.TrustedCert, nullptr);
  EXPECT_EQ(query.TrustedCertSize, 0u);
  ASSERT_TRUE(query.ByteAtData.has_value());  // a one-byte buffer holding 0
  // The byte starts at 0, so a service that succeeds without writing anything is not taken to have
  // reported SHA-256.
  EXPECT_EQ(*query.ByteAtData, 0);

  const HashCall& hash = service_.HashCalls[0];
  ASSERT_TRUE(IsSha256Into(hash, gSecureBoot.WriteDigest, 5));
  EXPECT_EQ(hash.Elements[0], name.c_str());
  // "db" is two characters of two bytes each; the terminator is not hashed.
  EXPECT_EQ(hash.Sizes[0], 4u);
  EXPECT_EQ(hash.Contents[1], BytesAt(&guid, 16));
  // The attributes 0x12345667 are hashed as four little-endian bytes, lowest first.
  EXPECT_EQ(hash.Contents[2], (Bytes{0x67, 0x56, 0x34, 0x12}));
  EXPECT_EQ(hash.Elements[3], data.data());
  // Of the descriptor only the 16-byte TimeStamp is hashed; the certificate header and the
  // signature data are left out.
  EXPECT_EQ(hash.Sizes[3], 16u);
  // The payload begins where the certificate data ends, here at 40 + 50 = 90.
  EXPECT_EQ(hash.Elements[4], data.data() + 40 + certData.size());
  EXPECT_EQ(hash.Contents[4], payload);
  EXPECT_EQ(Bytes(gSecureBoot.WriteDigest, gSecureBoot.WriteDigest + 32), Bytes(32, 0x3C));
}

TEST_F(SignatureCallsTest, AuthDigestNameContributesTwoBytesPerCharacterAndNoTerminator) {
  const Bytes data = TimeBasedData(Pattern(10, 3), {});
  // The sizes expected for these names are 0, 2, 4 and 16 bytes, so an empty name still
  // contributes an element.
  for (const std::u16string name : {u"", u"X", u"PK", u"Boot0001"}) {
    SCOPED_TRACE(nvtest::Narrow(name));
    service_.Reset();
    service_.SignedDataAnswers.push_back({.WriteByte = 1});
    UINTN digestSize = 0;
    ASSERT_STATUS(EFI_SUCCESS, ComputeAuthDigest(name.c_str(), &EFI_GLOBAL_VARIABLE, 0,
                                                 data.data(), data.size(), &digestSize));
    ASSERT_EQ(service_.HashCalls.size(), 1u);
    EXPECT_EQ(service_.HashCalls[0].Sizes[0], 2 * name.size());
    // A descriptor with nothing after it: an empty payload.
    EXPECT_EQ(service_.HashCalls[0].Sizes[4], 0u);
  }
}

TEST_F(SignatureCallsTest, AuthDigestNeedsTheServiceToReportSha256) {
  struct Case {
    const char* what;
    SignedDataAnswer answer;
    EFI_STATUS expected;
    bool hashed;
  };
  // The service may answer by writing to the byte it was given or by pointing at a byte of its
  // own, and both must be read. Anything but 1 is unsupported. When the call fails, its status is
  // returned even if a 1 was written.
  const Case cases[] = {
      {"1 written in place", {.WriteByte = 1}, EFI_SUCCESS, true},
      {"pointed at a 1 of its own", {.Result = Bytes{1}}, EFI_SUCCESS, true},
      {"another digest algorithm", {.WriteByte = 0}, EFI_UNSUPPORTED, false},
      {"a byte other than 0 or 1", {.WriteByte = 2}, EFI_UNSUPPORTED, false},
      {"nothing written", {}, EFI_UNSUPPORTED, false},
      {"the call fails", {.Status = EFI_SECURITY_VIOLATION, .WriteByte = 1}, EFI_SECURITY_VIOLATION,
       false},
      {"the call fails otherwise", {.Status = EFI_DEVICE_ERROR}, EFI_DEVICE_ERROR, false},
  };
  const Bytes data = TimeBasedData(Pattern(10, 3), Pattern(5, 4));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    service_.Reset();
    service_.SignedDataAnswers.push_back(c.answer);
    UINTN digestSize = 0;
    EXPECT_STATUS(c.expected, ComputeAuthDigest(u"A", &EFI_GLOBAL_VARIABLE, 0, data.data(),
                                                data.size(), &digestSize));
    // Without a confirmed algorithm there must be no hash call.
    EXPECT_EQ(service_.HashCalls.size(), c.hashed ? 1u : 0u);
  }
}

TEST_F(SignatureCallsTest, AuthDigestReturnsTheHashStatus) {
  const Bytes data = TimeBasedData(Pattern(10, 3), {});
  service_.SignedDataAnswers.push_back({.WriteByte = 1});
  // The query succeeds and the hash fails, so the status seen can only come from the second call.
  service_.HashAnswers.push_back({.Status = EFI_DEVICE_ERROR});
  UINTN digestSize = 0;
  EXPECT_STATUS(EFI_DEVICE_ERROR, ComputeAuthDigest(u"A", &EFI_GLOBAL_VARIABLE, 0, data.data(),
                                                    data.size(), &digestSize));
}

TEST_F(SignatureCallsTest, AuthDigestRefusesADescriptorLongerThanTheData) {
  Bytes data = TimeBasedData(Pattern(10, 3), {});
  // The data is 40 + 10 = 50 bytes long, which leaves 34 after the TimeStamp. 23 is one below the
  // certificate header's own size, 50 - 15 = 35 is one byte too many, and 0xFFFFFFFF would wrap if
  // 16 were added in 32 bits.
  for (const std::uint32_t length : {23u, static_cast<std::uint32_t>(data.size() - 15), 0xFFFFFFFFu}) {
    SCOPED_TRACE(length);
    Bytes bad = data;
    // The length field follows the 16-byte TimeStamp and is stored lowest byte first in bytes 16
    // to 19.
    bad[16] = static_cast<std::uint8_t>(length);
    bad[17] = static_cast<std::uint8_t>(length >> 8);
    bad[18] = static_cast<std::uint8_t>(length >> 16);
    bad[19] = static_cast<std::uint8_t>(length >> 24);
    UINTN digestSize = 0;
    EXPECT_STATUS(EFI_SECURITY_VIOLATION, ComputeAuthDigest(u"A", &EFI_GLOBAL_VARIABLE, 0,
                                                            bad.data(), bad.size(), &digestSize));
  }
  UINTN digestSize = 0;
  // 39 bytes are one too few for the fixed part of the descriptor, so the length field must not be
  // relied on.
  EXPECT_STATUS(EFI_SECURITY_VIOLATION,
                ComputeAuthDigest(u"A", &EFI_GLOBAL_VARIABLE, 0, data.data(), 39, &digestSize));
  EXPECT_TRUE(service_.Order.empty());
}

// --- VerifyByPlatformKey -----------------------------------------------------

TEST_F(SignatureCallsTest, X509PlatformKeyIsTheTrustedCertificateAndMustComeBack) {
  Bytes otherSameSize = kCertA;
  // Changing just the last byte shows that the comparison runs to the end of the certificate.
  otherSameSize.back() ^= 1;
  // Success needs both a good status and the stored certificate handed back, equal in size and
  // bytes. An untouched result is still the 32-byte digest and must not pass, and a refusal counts
  // even when the right certificate comes with it. Failures other than a refusal are passed on.
  const AnswerCase cases[] = {
      {"that very certificate", {.Result = kCertA}, EFI_SUCCESS},
      {"a certificate of the same size", {.Result = otherSameSize}, EFI_SECURITY_VIOLATION},
      {"a prefix of it", {.Result = Cut(kCertA, 1)},
       EFI_SECURITY_VIOLATION},
      {"it and one more byte", {.Result = Concat({kCertA, {0}})}, EFI_SECURITY_VIOLATION},
      {"the digest left as passed", {}, EFI_SECURITY_VIOLATION},
      {"a refusal", {.Status = EFI_SECURITY_VIOLATION, .Result = kCertA}, EFI_SECURITY_VIOLATION},
      {"another failure", {.Status = EFI_OUT_OF_RESOURCES}, EFI_OUT_OF_RESOURCES},
  };
  // PK holds two lists, but kCertA from the first is the trusted certificate in all cases; a
  // mismatch must not lead to a second attempt with kCertB, which AnswerOnce would see as an extra
  // call.
  const UINT8* stored = Put(u"PK", EFI_GLOBAL_VARIABLE,
                            Concat({SignatureList(EFI_CERT_X509_GUID, {kCertA}),
                                    SignatureList(EFI_CERT_X509_GUID, {kCertB})}));
  for (const AnswerCase& c : cases) {
    SCOPED_TRACE(c.what);
    const SignedDataCall call = AnswerOnce(c, [&] { return ByPlatformKey(); });
    ExpectVerifyCall(call, SIGNED_DATA_VERIFY_RETURN_ANCHOR);
    // The certificate lies behind the 28-byte list header and the 16-byte owner GUID.
    EXPECT_EQ(call.TrustedCert, stored + 28 + 16);  // read in place
    EXPECT_EQ(call.Trusted, kCertA);
  }
}

TEST_F(SignatureCallsTest, Rsa2048PlatformKeyMustBeTheSignersModulus) {
  Bytes otherModulus = kModulus;
  // Flips the top bit of the first byte, so the two moduli differ at the very start and agree in
  // size.
  otherModulus[0] ^= 0x80;
  const AnswerCase cases[] = {
      {"that very modulus", {.Result = kModulus}, EFI_SUCCESS},
      {"another modulus", {.Result = otherModulus}, EFI_SECURITY_VIOLATION},
      {"a shorter one", {.Result = Cut(kModulus, 1)}, EFI_SECURITY_VIOLATION},
      {"a refusal", {.Status = EFI_SECURITY_VIOLATION}, EFI_SECURITY_VIOLATION},
  };
  Put(u"PK", EFI_GLOBAL_VARIABLE, SignatureList(EFI_CERT_RSA2048_GUID, {kModulus}));
  for (const AnswerCase& c : cases) {
    SCOPED_TRACE(c.what);
    const SignedDataCall call = AnswerOnce(c, [&] { return ByPlatformKey(); });
    ExpectVerifyCall(call, SIGNED_DATA_RETURN_SIGNER_MODULUS);
    // For a bare key there is no certificate to trust, so the service is asked for the signer's
    // modulus and the caller compares it with the stored one.
    EXPECT_EQ(call.TrustedCert, nullptr);
    EXPECT_EQ(call.TrustedCertSize, 0u);
  }
}

// PK contents that are refused before the service is asked. Each lies at the
// very end of its store image, so a read past it is an AddressSanitizer error.
TEST_F(SignatureCallsTest, UnusablePlatformKeyIsRefusedWithoutACall) {
  const Bytes entry = Concat({Bytes(16, 0xEE), kCertA});  // owner and certificate
  struct Case {
    const char* what;
    Bytes data;
  };
  // The header arguments are type, list size, type header size and entry size; 84, 0 and 56
  // describe one whole entry. Each case breaks one relation: 85 exceeds the 84 bytes present, and
  // 83 cannot hold 28 + 56. 0xFFFFFFF0 + 28 wraps to 12 in 32 bits, so a plain sum would look
  // small enough. 44 leaves an owner with no certificate, and 38 not even a whole owner. The last
  // two are well formed but of types that hold digests, not keys.
  const Case cases[] = {
      {"no data", {}},
      {"a cut header", Cut(ListHeader(EFI_CERT_X509_GUID, 84, 0, 56), 1)},
      {"the header alone", ListHeader(EFI_CERT_X509_GUID, 84, 0, 56)},
      {"a cut entry", Concat({ListHeader(EFI_CERT_X509_GUID, 84, 0, 56), Cut(entry, 1)})},
      {"list size beyond the data", Concat({ListHeader(EFI_CERT_X509_GUID, 85, 0, 56), entry})},
      {"entry beyond the list", Concat({ListHeader(EFI_CERT_X509_GUID, 83, 0, 56), entry, {0}})},
      {"list size 0", Concat({ListHeader(EFI_CERT_X509_GUID, 0, 0, 56), entry})},
      {"a header size that wraps", Concat({ListHeader(EFI_CERT_X509_GUID, 84, 0xFFFFFFF0u, 56), entry})},
      {"an entry size that wraps", Concat({ListHeader(EFI_CERT_X509_GUID, 84, 0, 0xFFFFFFFFu), entry})},
      {"entry size 0", Concat({ListHeader(EFI_CERT_X509_GUID, 84, 0, 0), entry})},
      {"an owner without data", Concat({ListHeader(EFI_CERT_X509_GUID, 44, 0, 16), Bytes(16, 0xEE)})},
      {"an owner shorter than its GUID", Concat({ListHeader(EFI_CERT_X509_GUID, 38, 0, 10), Bytes(10, 0xEE)})},
      {"an image hash", SignatureList(EFI_CERT_SHA256_GUID, {Pattern(32, 5)})},
      {"a certificate digest", SignatureList(EFI_CERT_X509_SHA256_GUID, {Pattern(32, 5)})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OnlyVariable(u"PK", EFI_GLOBAL_VARIABLE, c.data);
    EXPECT_STATUS(EFI_SECURITY_VIOLATION, ByPlatformKey());
    EXPECT_TRUE(service_.Order.empty());
  }
}

TEST_F(SignatureCallsTest, PlatformKeyIsReadBehindATypeHeader) {
  // Three bytes of type header sit between the list header and the entry, so the certificate
  // starts at 28 + 3 + 16 = 47 and the list is 87 bytes long.
  const Bytes data = Concat({ListHeader(EFI_CERT_X509_GUID, 28 + 3 + 56, 3, 56), {9, 9, 9},
                             Bytes(16, 0xEE), kCertB});
  Put(u"PK", EFI_GLOBAL_VARIABLE, data);
  service_.SignedDataAnswers.push_back({.Result = kCertB});
  EXPECT_STATUS(EFI_SUCCESS, ByPlatformKey());
  ASSERT_EQ(service_.SignedDataCalls.size(), 1u);
  EXPECT_EQ(service_.SignedDataCalls[0].Trusted, kCertB);
}

TEST_F(SignatureCallsTest, PlatformKeyUnderAnotherGuidIsNoPlatformKey) {
  // The name and the contents are usable; the GUID alone differs, so that is what the lookup has
  // to reject.
  Put(u"PK", EFI_IMAGE_SECURITY_DATABASE_GUID, SignatureList(EFI_CERT_X509_GUID, {kCertA}));
  EXPECT_STATUS(EFI_SECURITY_VIOLATION, ByPlatformKey());
  EXPECT_TRUE(service_.Order.empty());
}

// --- VerifyByKeyDatabase -----------------------------------------------------

TEST_F(SignatureCallsTest, KekWithThreeCertificatesStopsAtTheSecondThatValidates) {
  // The first and second in one list, the third in another.
  Put(u"KEK", EFI_GLOBAL_VARIABLE, Concat({SignatureList(EFI_CERT_X509_GUID, {kCertA, kCertB}),
                                           SignatureList(EFI_CERT_X509_GUID, {kCertC})}));
  // A refusal that leaves *Data and *DataSize elsewhere: the next attempt
  // still gets the digest.
  service_.SignedDataAnswers.push_back({.Status = EFI_SECURITY_VIOLATION, .Scramble = true});
  service_.SignedDataAnswers.push_back({.Status = EFI_SUCCESS});
  EXPECT_STATUS(EFI_SUCCESS, ByKek());
  // Two calls and no third: kCertC is not tried once kCertB has validated.
  ASSERT_EQ(service_.SignedDataCalls.size(), 2u);
  EXPECT_EQ(service_.Order.size(), 2u);
  for (const SignedDataCall& call : service_.SignedDataCalls) {
    // Both calls must carry the digest as passed, including the second, which follows the
    // scrambled result. The pointer and size therefore have to be set anew for each attempt.
    ExpectVerifyCall(call, SIGNED_DATA_VERIFY);
  }
  EXPECT_EQ(service_.SignedDataCalls[0].Trusted, kCertA);
  EXPECT_EQ(service_.SignedDataCalls[1].Trusted, kCertB);
}

TEST_F(SignatureCallsTest, KeyDatabaseWithoutCertificatesIsRefusedWithoutACall) {
  // The lists are well formed and hold image hashes, so there is nothing to offer as a trusted
  // certificate.
  Put(u"KEK", EFI_GLOBAL_VARIABLE, Concat({SignatureList(EFI_CERT_SHA256_GUID, {Pattern(32, 1), Pattern(32, 2)}),
                                           SignatureList(EFI_CERT_SHA256_GUID, {Pattern(32, 3)})}));
  EXPECT_STATUS(EFI_SECURITY_VIOLATION, ByKek());
  EXPECT_TRUE(service_.Order.empty());
}

TEST_F(SignatureCallsTest, KeyDatabaseMissingOrEmptyIsRefusedWithoutACall) {
  // The first call finds no variable at all; the second, after the Put, finds one with no data.
  // Both must end the same way.
  EXPECT_STATUS(EFI_SECURITY_VIOLATION, ByKek());
  Put(u"KEK", EFI_GLOBAL_VARIABLE, {});
  EXPECT_STATUS(EFI_SECURITY_VIOLATION, ByKek());
  EXPECT_TRUE(service_.Order.empty());
}

TEST_F(SignatureCallsTest, EveryCertificateRefusedIsASecurityViolation) {
  Put(u"KEK", EFI_GLOBAL_VARIABLE, Concat({SignatureList(EFI_CERT_X509_GUID, {kCertA}),
                                           SignatureList(EFI_CERT_X509_GUID, {kCertB})}));
  service_.SignedDataAnswers.push_back({.Status = EFI_SECURITY_VIOLATION});
  // The last attempt fails with a different error, yet the result stays a security violation: the
  // status of a single attempt is not passed on, unlike for the platform key.
  service_.SignedDataAnswers.push_back({.Status = EFI_DEVICE_ERROR});
  EXPECT_STATUS(EFI_SECURITY_VIOLATION, ByKek());
  EXPECT_EQ(service_.SignedDataCalls.size(), 2u);
}

TEST_F(SignatureCallsTest, DatabaseIsFoundByItsNameAndGuid) {
  // Both variables have the same name, and the other GUID is stored first. A search by name alone
  // would offer kCertA.
  Put(u"dbr", EFI_GLOBAL_VARIABLE, SignatureList(EFI_CERT_X509_GUID, {kCertA}));
  Put(u"dbr", EFI_IMAGE_SECURITY_DATABASE_GUID, SignatureList(EFI_CERT_X509_GUID, {kCertB}));
  service_.SignedDataAnswers.push_back({.Status = EFI_SUCCESS});
  EXPECT_STATUS(EFI_SUCCESS,
                VerifyByKeyDatabase(u"dbr", &EFI_IMAGE_SECURITY_DATABASE_GUID, signedData_.data(),
                                    signedData_.size(), digest_.data(), digest_.size()));
  ASSERT_EQ(service_.SignedDataCalls.size(), 1u);
  EXPECT_EQ(service_.SignedDataCalls[0].Trusted, kCertB);
}

// Malformed lists around good ones: which certificates are offered, in order.
// Every database ends its store image, so a read past it is an
// AddressSanitizer error; every certificate is refused, so all are offered.
TEST_F(SignatureCallsTest, KeyDatabaseWalkOffersOnlyWholeCertificates) {
  const Bytes listA = SignatureList(EFI_CERT_X509_GUID, {kCertA});
  const Bytes listB = SignatureList(EFI_CERT_X509_GUID, {kCertB});
  struct Case {
    const char* what;
    Bytes data;
    std::vector<Bytes> offered;
  };
  // A list size that is too small or too large ends the walk, since the next list is found by it.
  // A bad type header or entry size skips just that list, because its size still leads on. For
  // example, 28 + 57 exceeds a list of 84, and 0xFFFFFFFF + 28 would wrap to 27. In the list of 28
  // + 56 + 55 bytes one whole entry fits, and the 55 bytes left are one short of a second.
  const Case cases[] = {
      {"lists of other types are passed over",
       Concat({SignatureList(EFI_CERT_SHA256_GUID, {Pattern(32, 1)}), listA,
               SignatureList(EFI_CERT_RSA2048_GUID, {kModulus}), listB}),
       {kCertA, kCertB}},
      {"a tail shorter than a header ends the walk", Concat({listA, Bytes(27, 0x00)}), {kCertA}},
      {"a list longer than what remains ends the walk",
       Concat({listA, ListHeader(EFI_CERT_X509_GUID, 28 + 56 + 1, 0, 56), Bytes(16, 0), kCertB}),
       {kCertA}},
      {"a list size of 0 ends the walk",
       Concat({listA, ListHeader(EFI_CERT_X509_GUID, 0, 0, 56), listB}), {kCertA}},
      {"a list size below its header ends the walk",
       Concat({listA, ListHeader(EFI_CERT_X509_GUID, 27, 0, 56), listB}), {kCertA}},
      {"an entry of 16 bytes skips its list",
       Concat({ListHeader(EFI_CERT_X509_GUID, 28 + 32, 0, 16), Bytes(32, 0xEE), listB}), {kCertB}},
      {"an entry of 0 bytes skips its list",
       Concat({ListHeader(EFI_CERT_X509_GUID, 28 + 56, 0, 0), Bytes(16, 0), kCertA, listB}),
       {kCertB}},
      {"a type header beyond its list skips it",
       Concat({ListHeader(EFI_CERT_X509_GUID, 28 + 56, 57, 56), Bytes(16, 0), kCertA, listB}),
       {kCertB}},
      {"a type header that would wrap skips its list",
       Concat({ListHeader(EFI_CERT_X509_GUID, 28 + 56, 0xFFFFFFFFu, 56), Bytes(16, 0), kCertA,
               listB}),
       {kCertB}},
      {"an entry size that would wrap skips its list",
       Concat({ListHeader(EFI_CERT_X509_GUID, 28 + 56, 0, 0xFFFFFFF0u), Bytes(16, 0), kCertA,
               listB}),
       {kCertB}},
      {"a type header is stepped over",
       Concat({ListHeader(EFI_CERT_X509_GUID, 28 + 5 + 56, 5, 56), Bytes(5, 0xAB), Bytes(16, 0),
               kCertA}),
       {kCertA}},
      {"bytes after the last whole entry are not an entry",
       Concat({ListHeader(EFI_CERT_X509_GUID, 28 + 56 + 55, 0, 56), Bytes(16, 0), kCertA,
               Bytes(16, 0), Cut(kCertB, 1)}),
       {kCertA}},
      {"the last list may end the data exactly", listB, {kCertB}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OnlyVariable(u"KEK", EFI_GLOBAL_VARIABLE, c.data);
    EXPECT_STATUS(EFI_SECURITY_VIOLATION, ByKek());
    std::vector<Bytes> offered;
    for (const SignedDataCall& call : service_.SignedDataCalls) offered.push_back(call.Trusted);
    // Comparing the whole sequence catches a certificate offered twice, out of order or cut short,
    // as well as one left out.
    EXPECT_EQ(offered, c.offered);
  }
}

// --- IdentifySigner ----------------------------------------------------------

TEST_F(SignatureCallsTest, IdentifySignerAsksWithoutTrustedCertificate) {
  const Bytes identity = Pattern(32, 0x51);
  // The identity must be exactly 32 bytes long: 31 and 33 are refused even though the call
  // succeeded. A failed call is refused even when it supplies 32 good bytes.
  const AnswerCase cases[] = {
      {"32 bytes", {.Result = identity}, EFI_SUCCESS},
      {"a refusal", {.Status = EFI_SECURITY_VIOLATION, .Result = identity}, EFI_SECURITY_VIOLATION},
      {"31 bytes", {.Result = Bytes(31, 1)}, EFI_SECURITY_VIOLATION},
      {"33 bytes", {.Result = Bytes(33, 1)}, EFI_SECURITY_VIOLATION},
  };
  for (const AnswerCase& c : cases) {
    SCOPED_TRACE(c.what);
    const UINT8* signer = nullptr;
    const SignedDataCall call = AnswerOnce(c, [&] {
      return IdentifySigner(signedData_.data(), signedData_.size(), digest_.data(),
                            digest_.size(), &signer);
    });
    ExpectVerifyCall(call, SIGNED_DATA_IDENTIFY_SIGNER);
    // No trust anchor is passed: this operation reports who signed and does not check the signer
    // against a stored key.
    EXPECT_EQ(call.TrustedCert, nullptr);
    EXPECT_EQ(call.TrustedCertSize, 0u);
    if (c.expected == EFI_SUCCESS) {
      ASSERT_NE(signer, nullptr);
      EXPECT_EQ(BytesAt(signer, 32), identity);
    } else {
      // On failure the output pointer must be left as it was, so a caller does not pick up an
      // identity that was refused.
      EXPECT_EQ(signer, nullptr);
    }
  }
}

// --- VerifyRsa2048Block, DigestPublicKey -------------------------------------

Bytes CountBasedData(std::uint64_t count, const Bytes& payload) {
  // Qualified because this function hides the longer one of the enclosing namespace. The two
  // 256-byte patterns have different seeds, which keeps the key and the signature apart in the
  // checks.
  return sigtest::CountBasedData(count, Pattern(256, 0x33), Pattern(256, 0x44), payload);
}

TEST_F(SignatureCallsTest, Rsa2048BlockHashesPayloadThenCountAndVerifiesUnderTheKey) {
  for (const Bytes& payload : {Bytes{}, Pattern(21, 0x0F)}) {
    SCOPED_TRACE(payload.size());
    service_.Reset();
    const Bytes data = CountBasedData(0x0102030405060708ull, payload);
    service_.Pkcs1Answers.push_back(EFI_SUCCESS);
    // The count takes 8 bytes, the certificate header 24 and the hash type GUID 16, so the key
    // starts at 48. The 256-byte signature follows at 304 and the payload at 560.
    const UINT8* key = data.data() + 48;
    EXPECT_STATUS(EFI_SUCCESS, VerifyRsa2048Block(data.data(), data.size(), key));
    ASSERT_EQ(service_.Order, (std::vector<Call>{Call::kHashData, Call::kVerifyPkcs1Signature}));

    const HashCall& hash = service_.HashCalls[0];
    ASSERT_TRUE(IsSha256Into(hash, gSecureBoot.WriteDigest, 2));
    EXPECT_EQ(hash.Elements[0], data.data() + 560);
    EXPECT_EQ(hash.Contents[0], payload);
    // The monotonic count is hashed after the payload, lowest byte first, so 0x0102030405060708
    // gives 8 down to 1.
    EXPECT_EQ(hash.Contents[1], (Bytes{8, 7, 6, 5, 4, 3, 2, 1}));

    const Pkcs1Call& verify = service_.Pkcs1Calls[0];
    EXPECT_GUID(EFI_CERT_RSA2048_GUID, verify.Key.AlgorithmGuid);
    EXPECT_EQ(verify.Key.BlobSize, 256u);
    // The key is passed by address within the block and not copied.
    EXPECT_EQ(verify.Key.Blob, key);
    EXPECT_GUID(EFI_HASH_ALGORITHM_SHA256_GUID, verify.Hash.AlgorithmGuid);
    EXPECT_EQ(verify.Hash.BlobSize, 32u);
    // The signature is checked against the buffer that the hash call has just filled, which is why
    // the hash must come first.
    EXPECT_EQ(verify.Hash.Blob, gSecureBoot.WriteDigest);
    EXPECT_EQ(verify.Signature, data.data() + 304);
    EXPECT_EQ(verify.SignatureSize, 256u);
    EXPECT_EQ(verify.Flags, 1u);
  }
}

TEST_F(SignatureCallsTest, Rsa2048BlockReturnsTheServiceStatus) {
  const Bytes data = CountBasedData(5, Pattern(4, 1));
  service_.HashAnswers.push_back({.Status = EFI_DEVICE_ERROR});
  EXPECT_STATUS(EFI_DEVICE_ERROR, VerifyRsa2048Block(data.data(), data.size(), data.data() + 48));
  // A failed hash ends the routine, so no signature is checked against a digest that was not
  // computed.
  EXPECT_TRUE(service_.Pkcs1Calls.empty());

  service_.Reset();
  service_.Pkcs1Answers.push_back(EFI_SECURITY_VIOLATION);
  EXPECT_STATUS(EFI_SECURITY_VIOLATION,
                VerifyRsa2048Block(data.data(), data.size(), data.data() + 48));

  service_.Reset();
  // 559 is one byte less than the fixed part of the block, so it is refused before anything is
  // hashed.
  EXPECT_STATUS(EFI_SECURITY_VIOLATION, VerifyRsa2048Block(data.data(), 559, data.data() + 48));
  EXPECT_TRUE(service_.Order.empty());
}

TEST_F(SignatureCallsTest, PublicKeyDigestGoesToTheKeyDigestBuffer) {
  service_.HashAnswers.push_back({.Status = EFI_SUCCESS, .Fill = 0x4B});
  EXPECT_STATUS(EFI_SUCCESS, DigestPublicKey(kModulus.data()));
  ASSERT_EQ(service_.HashCalls.size(), 1u);
  const HashCall& hash = service_.HashCalls[0];
  // The digest of the public key has its own buffer, KeyDigest, and is made from a single element,
  // the 256-byte modulus.
  ASSERT_TRUE(IsSha256Into(hash, gSecureBoot.KeyDigest, 1));
  EXPECT_EQ(hash.Elements[0], kModulus.data());
  EXPECT_EQ(hash.Sizes[0], 256u);
  EXPECT_EQ(Bytes(gSecureBoot.KeyDigest, gSecureBoot.KeyDigest + 32), Bytes(32, 0x4B));
  // The write's digest is another buffer and keeps its contents.
  EXPECT_EQ(Bytes(gSecureBoot.WriteDigest, gSecureBoot.WriteDigest + 32), Bytes(32, 0));

  service_.Reset();
  service_.HashAnswers.push_back({.Status = EFI_DEVICE_ERROR});
  // A failure of the hash call is returned as it is.
  EXPECT_STATUS(EFI_DEVICE_ERROR, DigestPublicKey(kModulus.data()));
}

// --- Without a service -------------------------------------------------------

TEST_F(SignatureCallsTest, EveryRoutineWithoutAServiceIsUnsupported) {
  gSecureBoot.SignatureService = nullptr;
  // Usable keys are stored under both names on purpose. Without them the routines could refuse
  // with a security violation for want of a key, and the unsupported status would not be tested.
  Put(u"PK", EFI_GLOBAL_VARIABLE, SignatureList(EFI_CERT_X509_GUID, {kCertA}));
  Put(u"KEK", EFI_GLOBAL_VARIABLE, SignatureList(EFI_CERT_X509_GUID, {kCertA}));
  const Bytes timeBased = TimeBasedData(Pattern(10, 3), {});
  const Bytes countBased = CountBasedData(1, {});
  UINTN digestSize = 0;
  const UINT8* signer = nullptr;
  EXPECT_STATUS(EFI_UNSUPPORTED, ComputeAuthDigest(u"A", &EFI_GLOBAL_VARIABLE, 0, timeBased.data(),
                                                   timeBased.size(), &digestSize));
  EXPECT_STATUS(EFI_UNSUPPORTED, ByPlatformKey());
  EXPECT_STATUS(EFI_UNSUPPORTED, ByKek());
  EXPECT_STATUS(EFI_UNSUPPORTED, IdentifySigner(signedData_.data(), signedData_.size(),
                                                digest_.data(), digest_.size(), &signer));
  EXPECT_STATUS(EFI_UNSUPPORTED,
                VerifyRsa2048Block(countBased.data(), countBased.size(), countBased.data() + 48));
  EXPECT_STATUS(EFI_UNSUPPORTED, DigestPublicKey(kModulus.data()));
  // The recording service still exists but is no longer installed; no routine may have kept a
  // pointer to it.
  EXPECT_TRUE(service_.Order.empty());
}

}  // namespace
}  // namespace sigtest
