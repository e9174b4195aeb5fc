// Count-based authenticated variables, which this system only stores from
// older images: the holder of the variable's RSA-2048 key deletes one with a
// larger MonotonicCount, and no one else, and never a key variable.
#include <gtest/gtest.h>

#include "tests/secureboot/auth_write_fixture.h"

namespace sbtest {
namespace {

// Slots in the store's GUID table. A record names its GUID by index, so these must match the slots
// filled in BootWithCountBased.
constexpr std::uint8_t kOwnIndex = 3;
constexpr std::uint8_t kImageSecurityIndex = 4;
// A delete must carry more than this: 42 is accepted, while 41 and 1 are refused.
constexpr UINT64 kStoredCount = 41;

// The trailer of a count-based head record: its ExtFlags, count and key digest.
Bytes CountBasedTrailer(UINT64 count, const Bytes& keyDigest) {
  // Lays out 1 byte of flags, 8 of count, 32 of SHA-256 digest and 2 of size, 43 in all.
  Bytes trailer{0x10};
  // Lowest byte first: 41 is written as 0x29 and seven zeros.
  for (int i = 0; i < 8; ++i) trailer.push_back(static_cast<std::uint8_t>(count >> (8 * i)));
  trailer.insert(trailer.end(), keyDigest.begin(), keyDigest.end());
  // The trailer's total size, 43, as a little-endian 16-bit number that counts itself. It must
  // change if any field before it changes size.
  trailer.insert(trailer.end(), {43, 0});
  return trailer;
}

// Builds both sides of the exchange: a store image that already holds a count-based variable, and
// the signed descriptors that try to delete it.
class CountBasedWriteTest : public AuthWriteTest {
 protected:
  static EVP_PKEY& Key(const Identity& identity) { return *identity.Key; }
  static Bytes Modulus(const Identity& identity) { return test_pki::RsaModulus(Key(identity)); }

  // Boots on a store holding (name, guid index) as a count-based variable of
  // `owner`'s key at kStoredCount.
  void BootWithCountBased(std::u16string name, std::uint8_t guidIndex, const Identity& owner) {
    // The stored digest covers the modulus alone. A delete carries the full modulus, which has to
    // hash to this value for its signer to count as the owner.
    const Bytes digest = test_pki::Sha256(Modulus(owner));
    // A fatal failure returns only from this helper, so the tests wrap their calls to it in the
    // same macro.
    ASSERT_NO_FATAL_FAILURE(BootOnStoredRecords([&](nvimage::StoreImageBuilder& b) {
      b.Guid(kOwnIndex, kOwnGuid);
      b.Guid(kImageSecurityIndex, kImageSecurity);
      b.HeadRecord(nvimage::kValid | nvimage::kAsciiName | nvimage::kRuntime | nvimage::kAuthWrite |
                       nvimage::kExtTrailer,
                   guidIndex, name, nvimage::Filler(40, 3), CountBasedTrailer(kStoredCount, digest));
    }));
  }

  // A delete signed by `signer` with `count`: the descriptor and no payload.
  static Bytes Delete(UINT64 count, const Identity& signer, const Bytes& payload = {}) {
    // The signature covers the payload followed by the count, lowest byte first. In the descriptor
    // the count comes first, so the two orders must not be mixed up.
    Bytes signedBytes = payload;
    for (int i = 0; i < 8; ++i) signedBytes.push_back(static_cast<std::uint8_t>(count >> (8 * i)));
    const Bytes signature = test_pki::SignDigest(Key(signer), test_pki::Sha256(signedBytes));
    return sigtest::CountBasedData(count, Modulus(signer), signature, payload);
  }
};

TEST_F(CountBasedWriteTest, ItsKeyDeletesItWithALargerCount) {
  ASSERT_NO_FATAL_FAILURE(BootWithCountBased(u"Counted", kOwnIndex, Keys().First));
  ASSERT_TRUE(Get(u"Counted", kOwnGuid).has_value());
  // The two payload bytes are signed too, and attributes of 0 make this a delete in spite of them.
  EXPECT_EQ(Set(u"Counted", kOwnGuid, 0, Delete(kStoredCount + 1, Keys().First, {7, 7})),
            EFI_SUCCESS);
  EXPECT_EQ(Get(u"Counted", kOwnGuid), std::nullopt);
}

// Each attempt must leave the flash byte for byte as it was, not merely return an error.
TEST_F(CountBasedWriteTest, RefusedDeletesLeaveItStored) {
  ASSERT_NO_FATAL_FAILURE(BootWithCountBased(u"Counted", kOwnIndex, Keys().First));
  Bytes corrupted = Delete(kStoredCount + 1, Keys().First);
  // The count takes 8 bytes, the certificate header 8, two GUIDs 32 and the modulus 256, so the
  // signature fills 304 to 559 and 400 lies within it. By the same layout, 14 is wCertificateType
  // and 16 the start of CertType.
  corrupted[400] ^= 1;  // in the signature
  Bytes wrongType = Delete(kStoredCount + 1, Keys().First);
  wrongType[16] ^= 1;
  Bytes wrongCertificate = Delete(kStoredCount + 1, Keys().First);
  wrongCertificate[14] = 0x02;
  const Bytes good = Delete(kStoredCount + 1, Keys().First);
  struct Case {
    const char* What;
    UINT32 Attributes;
    Bytes Data;
    EFI_STATUS Status;
  };
  // A full descriptor without payload is 560 bytes, so 559 cuts off one signature byte. The last
  // row differs in its status: writing with the count-based attribute is unsupported as such, even
  // with a valid signature.
  const Case cases[] = {
      {"an equal count", 0, Delete(kStoredCount, Keys().First), EFI_SECURITY_VIOLATION},
      {"a smaller count", 0, Delete(1, Keys().First), EFI_SECURITY_VIOLATION},
      {"another key, validly signed", 0, Delete(kStoredCount + 1, Keys().Second),
       EFI_SECURITY_VIOLATION},
      {"a signature that does not verify", 0, corrupted, EFI_SECURITY_VIOLATION},
      {"another CertType", 0, wrongType, EFI_SECURITY_VIOLATION},
      {"another wCertificateType", 0, wrongCertificate, EFI_SECURITY_VIOLATION},
      {"559 bytes", 0, Bytes(good.begin(), good.begin() + 559), EFI_SECURITY_VIOLATION},
      {"39 bytes", 0, Bytes(good.begin(), good.begin() + 39), EFI_SECURITY_VIOLATION},
      {"no data", 0, Bytes{}, EFI_SECURITY_VIOLATION},
      {"a time-based descriptor", 0, Unsigned(NextTime(), {}), EFI_SECURITY_VIOLATION},
      {"a rewrite as time-based", kAuthNvBsRt, Signed(u"Counted", kOwnGuid, kAuthNvBsRt,
                                                       NextTime(), {1}, Keys().First),
       EFI_SECURITY_VIOLATION},
      {"a rewrite with its own kind", kNvBsRt | EFI_VARIABLE_AUTHENTICATED_WRITE_ACCESS, good,
       EFI_UNSUPPORTED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    const Bytes before = FlashNow();
    EXPECT_EQ(StatusText(Set(u"Counted", kOwnGuid, c.Attributes, c.Data)), StatusText(c.Status));
    EXPECT_EQ(FlashNow(), before);
  }
  // The same descriptor that was cut and altered above now succeeds, so the refusals came from the
  // changes made to it and left the stored count at 41.
  EXPECT_EQ(Set(u"Counted", kOwnGuid, 0, good), EFI_SUCCESS);
}

// The signer owns the stored key and the count is larger, so for an ordinary variable this delete
// would succeed. The name decides here, and the status is EFI_INVALID_PARAMETER instead of
// EFI_SECURITY_VIOLATION.
TEST_F(CountBasedWriteTest, KeyVariablesAreNeverDeletedByCount) {
  struct Case {
    std::u16string Name;
    std::uint8_t GuidIndex;
    EFI_GUID Guid;
  };
  const Case cases[] = {
      {u"PK", kGlobalIndex, EFI_GLOBAL_VARIABLE},
      {u"KEK", kGlobalIndex, EFI_GLOBAL_VARIABLE},
      {u"db", kImageSecurityIndex, kImageSecurity},
      {u"OsRecovery0001", kOwnIndex, kOwnGuid},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Name.begin(), c.Name.end()));
    // Boots a new store for each name, so the variable is present before its delete is tried.
    ASSERT_NO_FATAL_FAILURE(BootWithCountBased(c.Name, c.GuidIndex, Keys().First));
    const Bytes before = FlashNow();
    EXPECT_EQ(Set(c.Name, c.Guid, 0, Delete(kStoredCount + 1, Keys().First)),
              EFI_INVALID_PARAMETER);
    EXPECT_EQ(FlashNow(), before);
    // Besides the unchanged flash, the variable must still be readable, which a change held only
    // in memory would break.
    EXPECT_TRUE(Get(c.Name, c.Guid).has_value());
  }
}

}  // namespace
}  // namespace sbtest
