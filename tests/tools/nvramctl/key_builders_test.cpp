// The builders behind siglist and sign, laid against byte strings written out
// by hand at the UEFI offsets.
#include <gtest/gtest.h>

#include "auth_payload.h"
#include "efi_time_text.h"
#include "pkcs7_signer.h"
#include "signature_list_builder.h"
#include "test_keys.h"
#include "tool_error.h"

namespace nvramctl {
namespace {

constexpr EFI_GUID kOwner = MakeGuid("00112233-4455-6677-8899-AABBCCDDEEFF");
// The first three GUID fields are stored little-endian and the last eight bytes as written:
// 00112233 becomes 33 22 11 00, while 8899 stays 88 99.
const Bytes kOwnerBytes = {0x33, 0x22, 0x11, 0x00, 0x55, 0x44, 0x77, 0x66,
                           0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

TEST(SignatureListBuilder, AnX509ListHoldsOneCertificateUnderItsOwner) {
  // A tiny DER sequence holding the integer 7, not a certificate, so the builder must copy it as
  // opaque bytes. The entry is 16 bytes of owner plus 5, giving 21, and the list 28 + 21 = 49.
  const Bytes der = {0x30, 0x03, 0x02, 0x01, 0x07};
  const Bytes expected = Concat({
      {0xA1, 0x59, 0xC0, 0xA5, 0xE4, 0x94, 0xA7, 0x4A, 0x87, 0xB5, 0xAB, 0x15, 0x5C, 0x2B, 0xF0,
       0x72},                  // EFI_CERT_X509_GUID
      {49, 0, 0, 0},           // SignatureListSize: 28 + 16 + 5
      {0, 0, 0, 0},            // SignatureHeaderSize
      {21, 0, 0, 0},           // SignatureSize: owner and certificate
      kOwnerBytes, der,
  });
  EXPECT_EQ(X509SignatureList(kOwner, der), expected);
}

// The owner is repeated before each hash, so an entry is 16 + 32 = 48 bytes. The two fill bytes
// differ so that a swapped order shows.
TEST(SignatureListBuilder, AHashListHoldsEveryHashInOrderUnderOneOwner) {
  Sha256Hash first{}, second{};
  first.fill(0x11);
  second.fill(0x22);
  const Sha256Hash hashes[] = {first, second};
  const Bytes expected = Concat({
      {0x26, 0x16, 0xC4, 0xC1, 0x4C, 0x50, 0x92, 0x40, 0xAC, 0xA9, 0x41, 0xF9, 0x36, 0x93, 0x43,
       0x28},                  // EFI_CERT_SHA256_GUID
      {124, 0, 0, 0},          // 28 + 2 * 48
      {0, 0, 0, 0},
      {48, 0, 0, 0},
      kOwnerBytes, Bytes(32, 0x11), kOwnerBytes, Bytes(32, 0x22),
  });
  EXPECT_EQ(Sha256SignatureList(kOwner, hashes), expected);
}

// Fields have a fixed width, a space stands between date and time, and nothing may follow. Day
// limits depend on the month and the leap year: 2024-02-29 passes and 2023-02-29 fails. A second
// of 60 is refused.
TEST(EfiTimeText, ReadsRealDatesAndTimesOnly) {
  struct Case {
    const char* Text;
    bool Valid;
  };
  const Case cases[] = {
      {"2024-05-06 07:08:09", true},  {"2024-02-29 23:59:59", true},
      {"1900-01-01 00:00:00", true},  {"2023-02-29 00:00:00", false},
      {"2024-04-31 00:00:00", false}, {"1899-12-31 23:59:59", false},
      {"2024-01-01 24:00:00", false}, {"2024-01-01 00:60:00", false},
      {"2024-01-01 00:00:60", false}, {"2024-00-01 00:00:00", false},
      {"2024-01-01T00:00:00", false}, {"2024-1-01 00:00:00", false},
      {"2024-01-01 00:00:00 ", false}, {"+024-01-01 00:00:00", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseEfiTime(c.Text).has_value(), c.Valid) << c.Text;
}

TEST(EfiTimeText, LaysTheCalendarFieldsOutWithZeroPadsZoneAndDaylight) {
  // 2024 is 0x07E8, stored low byte first, then one byte each for month to second. Those five
  // values all differ, so swapped fields would show.
  const EfiTimeBytes expected = {0xE8, 0x07, 12, 31, 23, 58, 59, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(EfiTimeLayout(*ParseEfiTime("2024-12-31 23:58:59")), expected);
}

TEST(AuthPayloadBuilder, TheSignedBytesAreNameGuidAttributesTimeAndData) {
  const EfiTimeBytes time = EfiTimeLayout(*ParseEfiTime("2024-05-06 07:08:09"));
  const Bytes data = {0xD0, 0xD1};
  // The parts follow each other with no lengths or separators, so signer and verifier must use the
  // same order. The attributes go in as passed, with the append bit 0x40 in 0x67 left on.
  const Bytes expected = Concat({
      {'d', 0, 0xE9, 0x00},  // "d" and U+00E9, UCS-2, no terminator
      kOwnerBytes,
      {0x67, 0, 0, 0},
      Bytes(time.begin(), time.end()),
      data,
  });
  EXPECT_EQ(AuthDigestInput(u"d\u00e9", kOwner, 0x67, time, data), expected);
}

// dwLength starts counting at itself: 4 + 2 + 2 + 16 = 24 header bytes, then the 3 of the
// signature. The 16 time bytes before it and the data byte after it are left out.
TEST(AuthPayloadBuilder, TheDescriptorCountsItsHeaderAndSignatureAndTheDataFollows) {
  const EfiTimeBytes time = EfiTimeLayout(*ParseEfiTime("2024-05-06 07:08:09"));
  const Bytes signedData = {0x30, 0x01, 0x00};
  const Bytes data = {0xAA};
  const Bytes expected = Concat({
      Bytes(time.begin(), time.end()),
      {27, 0, 0, 0},  // dwLength: 24 + 3
      {0x00, 0x02},   // wRevision
      {0xF1, 0x0E},   // WIN_CERT_TYPE_EFI_GUID
      {0x9D, 0xD2, 0xAF, 0x4A, 0xDF, 0x68, 0xEE, 0x49, 0x8A, 0xA9, 0x34, 0x7D, 0x37, 0x56, 0x65,
       0xA7},         // EFI_CERT_TYPE_PKCS7_GUID
      signedData,
      data,
  });
  EXPECT_EQ(TimeBasedAuthPayload(time, signedData, data), expected);
}

struct SignedDeleteCase {
  const char* What;
  std::uint32_t Attributes;
  Bytes Data;
  bool Deletes;
};

TEST(AuthPayloadBuilder, ASignedDeleteIsATimeBasedDescriptorWithNothingAfterIt) {
  const EfiTimeBytes time = EfiTimeLayout(*ParseEfiTime("2024-05-06 07:08:09"));
  const Bytes signedData = {0x30, 0x01, 0x00};
  const Bytes descriptor = TimeBasedAuthPayload(time, signedData, Bytes{});
  Bytes shortLength = descriptor;
  // dwLength follows the 16 time bytes, so this is its low byte; 24 is the least it can validly
  // hold.
  shortLength[16] = 23;  // dwLength below its own header
  // A delete needs the time-based bit 0x20 without the append bit 0x40: 0x27 qualifies, 0x67 and
  // 0x07 do not. Time and header take 16 + 24 = 40 bytes, hence the cut at 39.
  const SignedDeleteCase cases[] = {
      {"descriptor alone", 0x27, descriptor, true},
      {"with data", 0x27, TimeBasedAuthPayload(time, signedData, Bytes{1}), false},
      {"an append", 0x67, descriptor, false},
      {"not time-based", 0x07, descriptor, false},
      {"dwLength below its header", 0x27, shortLength, false},
      {"shorter than a descriptor", 0x27, Bytes(descriptor.begin(), descriptor.begin() + 39),
       false},
  };
  for (const SignedDeleteCase& c : cases) {
    EXPECT_EQ(IsSignedDelete(c.Attributes, c.Data), c.Deletes) << c.What;
  }
}

// The keys are made once for the suite, before a test object exists, which is why dir_ and File
// are static.
class Pkcs7SignerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string pattern = (std::filesystem::temp_directory_path() / "nvramctl_p7_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    nvramctl_test::MakeTestKeys(dir_);
  }
  static void TearDownTestSuite() {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  static Bytes File(const char* name) { return nvramctl_test::ReadBytes(dir_ / name); }
  static inline std::filesystem::path dir_;
};

TEST_F(Pkcs7SignerTest, SignsAsTheCertificateSaysAndRefusesAnotherKey) {
  const Bytes content = {1, 2, 3};
  const SigningIdentity root{{File("root.der")}, File("root.key")};
  const Bytes signedData = DetachedSignedData(content, root);
  // The signature is checked by OpenSSL against root.crt; an empty string means it reported no
  // failure.
  EXPECT_EQ(nvramctl_test::OpenSslVerifyFailure(dir_, signedData, content, dir_ / "root.crt"), "");

  const SigningIdentity mismatched{{File("root.der")}, File("other.key")};
  EXPECT_THROW((void)DetachedSignedData(content, mismatched), ToolError);
  const SigningIdentity noCertificate{{}, File("root.key")};
  EXPECT_THROW((void)DetachedSignedData(content, noCertificate), ToolError);
  // Without its last byte the DER's outer length points past the data, so the certificate cannot
  // be parsed.
  Bytes shortDer = File("root.der");
  shortDer.pop_back();
  const SigningIdentity truncated{{shortDer}, File("root.key")};
  EXPECT_THROW((void)DetachedSignedData(content, truncated), ToolError);
}

}  // namespace
}  // namespace nvramctl
