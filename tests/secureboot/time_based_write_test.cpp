// Time-based authenticated writes through SetVariable: the freshness of the
// TimeStamp against the stored AuthStamp, descriptors that are malformed in
// every way a size or type can be, a variable's authentication kind, and a
// platform without the signature service.
#include <gtest/gtest.h>

#include "tests/secureboot/auth_write_fixture.h"

namespace sbtest {
namespace {

using TimeBasedWriteTest = AuthWriteTest;

// A write and the Signed call that builds its data take the same name, GUID and attributes, so a
// test that changes one has to change both.
constexpr const char16_t* kVar = u"Private";

TEST_F(TimeBasedWriteTest, APlainWriteNeedsAStrictlyNewerTime) {
  ASSERT_NO_FATAL_FAILURE(MakeAndBoot());
  const Identity& signer = Keys().First;
  const Bytes noon = Time(2025, 6, 1, 12);
  ASSERT_EQ(Set(kVar, kOwnGuid, kAuthNvBsRt, Signed(kVar, kOwnGuid, kAuthNvBsRt, noon, {1}, signer)),
            EFI_SUCCESS);
  // The stamp is compared in whole seconds, so one second is the smallest step that counts as
  // newer.
  EXPECT_EQ(StoredStamp(kVar, kOwnGuid), Seconds(noon));
  struct Case {
    const char* What;
    Bytes Time;
    EFI_STATUS Status;
  };
  // The order matters. The refused times come first and leave the value at {1} for the check in
  // the loop. The one accepted time is last because it replaces the value with {2} and moves the
  // stamp.
  const Case cases[] = {
      {"older", Time(2025, 6, 1, 11, 59, 59), EFI_SECURITY_VIOLATION},
      {"equal", noon, EFI_SECURITY_VIOLATION},
      {"all zero", Bytes(16, 0), EFI_SECURITY_VIOLATION},
      {"a month of 13", Time(2025, 13, 1), EFI_SECURITY_VIOLATION},
      {"before 1970", Time(1969, 12, 31), EFI_SECURITY_VIOLATION},
      {"newer by a second", Time(2025, 6, 1, 12, 0, 1), EFI_SUCCESS},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    // Taken afresh for each case, so a difference is blamed on the case that caused it.
    const Bytes before = FlashNow();
    EXPECT_EQ(StatusText(Set(kVar, kOwnGuid, kAuthNvBsRt,
                             Signed(kVar, kOwnGuid, kAuthNvBsRt, c.Time, {2}, signer))),
              StatusText(c.Status));
    if (c.Status != EFI_SUCCESS) {
      // Comparing the whole flash also catches a refused write that leaves the value readable as
      // before but changes other bytes, such as a half-written record.
      EXPECT_EQ(FlashNow(), before);
      EXPECT_EQ(Get(kVar, kOwnGuid), Bytes{1});
    }
  }
  EXPECT_EQ(Get(kVar, kOwnGuid), Bytes{2});
  // Noon plus the one second of the last case: the five refused times left no mark on the stamp.
  EXPECT_EQ(StoredStamp(kVar, kOwnGuid), Seconds(noon) + 1);
}

// The same value signed again at a later time is not a no-op: the stored
// stamp must move, or a write signed between the two times would be taken.
TEST_F(TimeBasedWriteTest, TheSameValueSignedLaterStillMovesTheStamp) {
  ASSERT_NO_FATAL_FAILURE(MakeAndBoot());
  const Identity& signer = Keys().First;
  const Bytes may = Time(2025, 5, 1);
  const Bytes june = Time(2025, 6, 1);
  const Bytes july = Time(2025, 7, 1);
  // Built once and submitted twice below. Its value {2} differs from the stored {1}, so a wrongly
  // accepted write would show in the value as well as in the status.
  const Bytes betweenTheTwo = Signed(kVar, kOwnGuid, kAuthNvBsRt, june, {2}, signer);
  ASSERT_EQ(Set(kVar, kOwnGuid, kAuthNvBsRt, Signed(kVar, kOwnGuid, kAuthNvBsRt, may, {1}, signer)),
            EFI_SUCCESS);
  // Same value {1}, later time. If equal data ended the write early, the stamp would stay at May
  // and the June descriptor would then count as newer.
  ASSERT_EQ(Set(kVar, kOwnGuid, kAuthNvBsRt, Signed(kVar, kOwnGuid, kAuthNvBsRt, july, {1}, signer)),
            EFI_SUCCESS);
  EXPECT_EQ(StoredStamp(kVar, kOwnGuid), Seconds(july));
  EXPECT_EQ(Set(kVar, kOwnGuid, kAuthNvBsRt, betweenTheTwo), EFI_SECURITY_VIOLATION);
  EXPECT_EQ(Get(kVar, kOwnGuid), Bytes{1});
  // The same holds for the stamp that a reboot reads back from flash.
  ASSERT_NO_FATAL_FAILURE(BootOk());
  EXPECT_EQ(Set(kVar, kOwnGuid, kAuthNvBsRt, betweenTheTwo), EFI_SECURITY_VIOLATION);
}

TEST_F(TimeBasedWriteTest, AnAllZeroTimeCreatesOnceAndIsNotNewerThanItself) {
  ASSERT_NO_FATAL_FAILURE(MakeAndBoot());
  // Sixteen zero bytes fill the whole TimeStamp, with year, month and day all 0. No calendar date
  // looks like this, yet it is accepted for a variable that does not exist.
  const Bytes zero(16, 0);
  ASSERT_EQ(Set(kVar, kOwnGuid, kAuthNvBsRt,
                Signed(kVar, kOwnGuid, kAuthNvBsRt, zero, {1}, Keys().First)),
            EFI_SUCCESS);
  // Time zero is stored as stamp 0. The second write brings 0 against 0, which is not strictly
  // newer, so it is refused although the variable has never had a real date.
  EXPECT_EQ(StoredStamp(kVar, kOwnGuid), 0u);
  EXPECT_EQ(Set(kVar, kOwnGuid, kAuthNvBsRt,
                Signed(kVar, kOwnGuid, kAuthNvBsRt, zero, {2}, Keys().First)),
            EFI_SECURITY_VIOLATION);
  EXPECT_EQ(Get(kVar, kOwnGuid), Bytes{1});
}

TEST_F(TimeBasedWriteTest, PadAndZoneFieldsMustBeZeroExceptInAnAppend) {
  ASSERT_NO_FATAL_FAILURE(MakeAndBoot());
  const Identity& signer = Keys().First;
  ASSERT_EQ(SetSigned(kVar, kOwnGuid, kAuthNvBsRt, {1}, signer), EFI_SUCCESS);
  // Pad1, Nanosecond, TimeZone, Daylight, Pad2.
  for (const std::size_t field : {7, 8, 11, 12, 13, 14, 15}) {
    SCOPED_TRACE(field);
    Bytes time = NextTime();
    // Only this byte is wrong. The append below is accepted with the same time, so the refusal of
    // the plain write comes from the field and not from the signer or the date.
    time[field] = 1;
    EXPECT_EQ(Set(kVar, kOwnGuid, kAuthNvBsRt,
                  Signed(kVar, kOwnGuid, kAuthNvBsRt, time, {2}, signer)),
              EFI_SECURITY_VIOLATION);
    constexpr UINT32 append = kAuthNvBsRt | kAppend;
    EXPECT_EQ(Set(kVar, kOwnGuid, append, Signed(kVar, kOwnGuid, append, time, {3}, signer)),
              EFI_SUCCESS);
    // The byte is cleared so that the expected stamp is that of the plain date. The append must
    // have moved the stamp to that date; treating the time as malformed, and so as 0, would have
    // left the older stamp in place.
    time[field] = 0;
    EXPECT_EQ(StoredStamp(kVar, kOwnGuid), Seconds(time));
  }
}

TEST_F(TimeBasedWriteTest, AnAppendKeepsTheLargerStamp) {
  ASSERT_NO_FATAL_FAILURE(MakeAndBoot());
  const Identity& signer = Keys().First;
  constexpr UINT32 append = kAuthNvBsRt | kAppend;
  const Bytes may = Time(2025, 5, 1);
  ASSERT_EQ(Set(kVar, kOwnGuid, kAuthNvBsRt, Signed(kVar, kOwnGuid, kAuthNvBsRt, may, {1}, signer)),
            EFI_SUCCESS);
  struct Case {
    const char* What;
    Bytes Time;
    UINT64 Stamp;
  };
  // The cases build on each other: each append meets the stamp left by the one before. The
  // expected stamp is the larger of the stored and the new time, so it stays at May for four
  // cases, moves to July, and stays there when June arrives. Reordering the rows changes the
  // expected stamps.
  const Case cases[] = {
      {"older", Time(2024, 1, 1), Seconds(may)},
      {"malformed: taken as time 0", Time(2025, 5, 40), Seconds(may)},
      {"all zero", Bytes(16, 0), Seconds(may)},
      {"equal", may, Seconds(may)},
      {"newer", Time(2025, 7, 1), Seconds(Time(2025, 7, 1))},
      {"older than the newer one", Time(2025, 6, 1), Seconds(Time(2025, 7, 1))},
  };
  Bytes value{1};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    // One more than the current length, so the six appends add 2 to 7 and the value ends as {1, 2,
    // 3, 4, 5, 6, 7}. A lost, repeated or misplaced append therefore shows in the comparison.
    const std::uint8_t next = static_cast<std::uint8_t>(value.size() + 1);
    ASSERT_EQ(Set(kVar, kOwnGuid, append, Signed(kVar, kOwnGuid, append, c.Time, {next}, signer)),
              EFI_SUCCESS);
    value.push_back(next);
    // The data is added whatever the time says. For an append an old time only fails to move the
    // stamp, whereas a plain write with it is refused.
    EXPECT_EQ(Get(kVar, kOwnGuid), value);
    EXPECT_EQ(StoredStamp(kVar, kOwnGuid), c.Stamp);
  }
}

// Every descriptor that is too short or whose sizes or types are wrong, on a
// key variable in Setup mode, where a well-formed descriptor needs no
// signature: each is refused and nothing is stored.
TEST_F(TimeBasedWriteTest, MalformedDescriptorsAreRefusedAndStoreNothing) {
  ASSERT_NO_FATAL_FAILURE(BootInSetupMode());
  const Bytes payload = HashList({7});
  const Bytes good = Unsigned(NextTime(), payload);
  // Overwrites bytes in a copy of the good descriptor without changing its length. The caller must
  // keep at plus bytes.size() within good.size(), since std::copy does not check it.
  auto changed = [&good](std::size_t at, std::vector<std::uint8_t> bytes) {
    Bytes data = good;
    std::copy(bytes.begin(), bytes.end(), data.begin() + static_cast<std::ptrdiff_t>(at));
    return data;
  };
  // Little-endian, as the length field is stored: 26 becomes 1A 00 00 00.
  auto le32 = [](std::uint32_t v) {
    return std::vector<std::uint8_t>{static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
                                     static_cast<std::uint8_t>(v >> 16),
                                     static_cast<std::uint8_t>(v >> 24)};
  };
  // Eight bytes of certificate header and sixteen of CertType make 24, the smallest valid length,
  // and two bytes of certificate data follow. dwLength does not count the 16-byte TimeStamp before
  // it.
  const std::uint32_t dwLength = 24 + 2;
  struct Case {
    const char* What;
    Bytes Data;
  };
  // The fixed part is 16 + 24 = 40 bytes, so 39 is one short, and 41 holds it but not the 16 + 26
  // = 42 that dwLength claims. 0xFFFFFFF0 + 16 is 0 in 32 bits, so a sum taken in that width would
  // seem to fit. Offsets 16, 22 and 24 are dwLength, wCertificateType and CertType, whose last
  // byte is 39.
  const Case cases[] = {
      {"no data", Bytes{}},
      {"39 bytes", Bytes(good.begin(), good.begin() + 39)},
      {"a descriptor alone, cut short", Bytes(good.begin(), good.begin() + 41)},
      {"dwLength 23", changed(16, le32(23))},
      {"dwLength 0", changed(16, le32(0))},
      {"dwLength one past the data", changed(16, le32(static_cast<std::uint32_t>(good.size() - 16 + 1)))},
      {"dwLength that wraps with the TimeStamp", changed(16, le32(0xFFFFFFF0u))},
      {"dwLength 0xFFFFFFFF", changed(16, le32(0xFFFFFFFFu))},
      {"wCertificateType 0x0002", changed(22, {0x02, 0x00})},
      {"wCertificateType 0x0EF0", changed(22, {0xF0, 0x0E})},
      {"CertType RSA-2048/SHA-256", changed(24, Bytes(reinterpret_cast<const std::uint8_t*>(
                                                          &EFI_CERT_TYPE_RSA2048_SHA256_GUID),
                                                      reinterpret_cast<const std::uint8_t*>(
                                                          &EFI_CERT_TYPE_RSA2048_SHA256_GUID) + 16))},
      {"CertType with one bit changed", changed(39, {static_cast<std::uint8_t>(good[39] ^ 1)})},
  };
  // Ties the offsets and lengths used in the table to what Unsigned really builds. If the
  // fixture's certificate data changed size, the rows would no longer test what their names say.
  ASSERT_EQ(dwLength + 16 + payload.size(), good.size());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    const Bytes before = FlashNow();
    EXPECT_EQ(StatusText(Set(u"KEK", EFI_GLOBAL_VARIABLE, kAuthNvBsRt, c.Data)),
              StatusText(EFI_SECURITY_VIOLATION));
    EXPECT_EQ(FlashNow(), before);
    EXPECT_EQ(Get(u"KEK", EFI_GLOBAL_VARIABLE), std::nullopt);
  }
  // The descriptor they were made from is accepted.
  EXPECT_EQ(Set(u"KEK", EFI_GLOBAL_VARIABLE, kAuthNvBsRt, good), EFI_SUCCESS);
  // Only the payload is stored; the 42 bytes of descriptor before it are not part of the value.
  EXPECT_EQ(Get(u"KEK", EFI_GLOBAL_VARIABLE), payload);
}

TEST_F(TimeBasedWriteTest, CountBasedAttributesAreNeverAccepted) {
  ASSERT_NO_FATAL_FAILURE(MakeAndBoot());
  constexpr UINT32 countBased = kNvBsRt | EFI_VARIABLE_AUTHENTICATED_WRITE_ACCESS;
  EXPECT_EQ(Set(u"Absent", kOwnGuid, countBased, Bytes(600, 0)), EFI_UNSUPPORTED);
  ASSERT_EQ(SetSigned(kVar, kOwnGuid, kAuthNvBsRt, {1}, Keys().First), EFI_SUCCESS);
  // Adding the time-based bit does not rescue the write. Read as a time-based descriptor, the zero
  // bytes would have dwLength 0 and give EFI_SECURITY_VIOLATION, so EFI_UNSUPPORTED shows that the
  // attributes decide first.
  EXPECT_EQ(Set(kVar, kOwnGuid, countBased | kTimeBased, Bytes(600, 0)), EFI_UNSUPPORTED);
}

TEST_F(TimeBasedWriteTest, AnAuthenticatedVariableKeepsItsKind) {
  ASSERT_NO_FATAL_FAILURE(MakeAndBoot());
  ASSERT_EQ(SetSigned(kVar, kOwnGuid, kAuthNvBsRt, {1}, Keys().First), EFI_SUCCESS);
  // One snapshot serves all four refused calls below, so none of them may write before it fails.
  const Bytes before = FlashNow();
  // Without the authentication attribute: neither a rewrite nor a delete.
  EXPECT_EQ(Set(kVar, kOwnGuid, kNvBsRt, {2}), EFI_SECURITY_VIOLATION);
  // Empty data asks for a delete, and that needs the same proof as a rewrite.
  EXPECT_EQ(Set(kVar, kOwnGuid, kNvBsRt, {}), EFI_SECURITY_VIOLATION);
  EXPECT_EQ(Set(kVar, kOwnGuid, EFI_VARIABLE_NON_VOLATILE, {2}), EFI_SECURITY_VIOLATION);
  // Attributes 0 delete only with a descriptor.
  EXPECT_EQ(Set(kVar, kOwnGuid, 0, {}), EFI_SECURITY_VIOLATION);
  EXPECT_EQ(FlashNow(), before);
  // A plain variable becomes authenticated only by being deleted first.
  ASSERT_EQ(Set(u"Plain", kOwnGuid, kNvBsRt, {1}), EFI_SUCCESS);
  // The test fixes only that the write fails, not which error it returns. The check after it shows
  // that the plain value survives.
  EXPECT_NE(SetSigned(u"Plain", kOwnGuid, kAuthNvBsRt, {2}, Keys().First), EFI_SUCCESS);
  EXPECT_EQ(Get(u"Plain", kOwnGuid), Bytes{1});
}

TEST_F(TimeBasedWriteTest, WithoutTheSignatureServiceAuthenticatedWritesAreUnsupported) {
  host::BootOptions options;
  options.InstallSignatureService = false;
  ASSERT_NO_FATAL_FAILURE(MakeAndBoot(options));
  EXPECT_EQ(SetSigned(kVar, kOwnGuid, kAuthNvBsRt, {1}, Keys().First), EFI_UNSUPPORTED);
  // A key variable is tried as well as a private one, since the two are authorised in different
  // ways and both must stop here.
  EXPECT_EQ(SetUnsigned(u"KEK", EFI_GLOBAL_VARIABLE, kAuthNvBsRt, HashList({1})), EFI_UNSUPPORTED);
  EXPECT_EQ(Get(kVar, kOwnGuid), std::nullopt);
  // Plain variables are not touched by it.
  EXPECT_EQ(Set(u"Plain", kOwnGuid, kNvBsRt, {1}), EFI_SUCCESS);
  // Once the service arrives, the same write goes through.
  Machine().Platform().InstallSignatureService();
  // The same name now succeeds without a reboot, so the earlier refusal left nothing behind that
  // blocks it.
  EXPECT_EQ(SetSigned(kVar, kOwnGuid, kAuthNvBsRt, {1}, Keys().First), EFI_SUCCESS);
}

}  // namespace
}  // namespace sbtest
