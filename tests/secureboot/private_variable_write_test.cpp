// Time-based variables outside the key hierarchy: bound to the identity of
// the signer that created them, and deleted by setup's key management with
// the bare descriptor.
#include <gtest/gtest.h>

#include "tests/secureboot/auth_write_fixture.h"

namespace sbtest {
namespace {

using PrivateVariableWriteTest = AuthWriteTest;

constexpr const char16_t* kVar = u"Private";

TEST_F(PrivateVariableWriteTest, TheFirstSignerOwnsTheVariable) {
  ASSERT_NO_FATAL_FAILURE(MakeAndBoot());
  const AuthKeys& keys = Keys();
  EXPECT_EQ(SetUnsigned(kVar, kOwnGuid, kAuthNvBsRt, {1}), EFI_SECURITY_VIOLATION);
  ASSERT_EQ(SetSigned(kVar, kOwnGuid, kAuthNvBsRt, {1}, keys.First), EFI_SUCCESS);
  const VariableAuthInfo created = StoredAuth(kVar, kOwnGuid);
  EXPECT_NE(Bytes(created.AuthDigest, created.AuthDigest + 32), Bytes(32, 0));

  const Bytes before = FlashNow();
  EXPECT_EQ(SetSigned(kVar, kOwnGuid, kAuthNvBsRt, {2}, keys.Second), EFI_SECURITY_VIOLATION);
  EXPECT_EQ(SetSigned(kVar, kOwnGuid, kAuthNvBsRt | kAppend, {2}, keys.Second),
            EFI_SECURITY_VIOLATION);
  EXPECT_EQ(SetSigned(kVar, kOwnGuid, kAuthNvBsRt, {}, keys.Second), EFI_SECURITY_VIOLATION);
  EXPECT_EQ(FlashNow(), before);

  EXPECT_EQ(SetSigned(kVar, kOwnGuid, kAuthNvBsRt, {3}, keys.First), EFI_SUCCESS);
  EXPECT_EQ(SetSigned(kVar, kOwnGuid, kAuthNvBsRt | kAppend, {4}, keys.First), EFI_SUCCESS);
  EXPECT_EQ(Get(kVar, kOwnGuid), (Bytes{3, 4}));
  const VariableAuthInfo later = StoredAuth(kVar, kOwnGuid);
  EXPECT_EQ(Bytes(later.AuthDigest, later.AuthDigest + 32),
            Bytes(created.AuthDigest, created.AuthDigest + 32));

  // Deleted by its signer, it can be created anew by another.
  EXPECT_EQ(SetSigned(kVar, kOwnGuid, kAuthNvBsRt, {}, keys.First), EFI_SUCCESS);
  EXPECT_EQ(Get(kVar, kOwnGuid), std::nullopt);
  EXPECT_EQ(SetSigned(kVar, kOwnGuid, kAuthNvBsRt, {5}, keys.Second), EFI_SUCCESS);
  EXPECT_EQ(Get(kVar, kOwnGuid), Bytes{5});
}

TEST_F(PrivateVariableWriteTest, TheSignatureCoversNameGuidAttributesTimeAndPayload) {
  ASSERT_NO_FATAL_FAILURE(MakeAndBoot());
  const Identity& signer = Keys().First;
  const Bytes time = NextTime();
  const Bytes good = Signed(kVar, kOwnGuid, kAuthNvBsRt, time, {1, 2}, signer);
  const Bytes otherName = Signed(u"Other", kOwnGuid, kAuthNvBsRt, time, {1, 2}, signer);
  const Bytes otherGuid = Signed(kVar, EFI_GLOBAL_VARIABLE, kAuthNvBsRt, time, {1, 2}, signer);
  const Bytes otherAttributes = Signed(kVar, kOwnGuid, kAuthNvBsRt | kAppend, time, {1, 2}, signer);
  Bytes otherPayload = good;
  otherPayload.at(otherPayload.size() - 1) ^= 1;
  Bytes otherTime = good;
  otherTime.at(6) ^= 1;
  for (const Bytes* refused : std::vector<const Bytes*>{&otherName, &otherGuid, &otherAttributes, &otherPayload, &otherTime}) {
    EXPECT_EQ(Set(kVar, kOwnGuid, kAuthNvBsRt, *refused), EFI_SECURITY_VIOLATION);
  }
  EXPECT_EQ(Get(kVar, kOwnGuid), std::nullopt);
  EXPECT_EQ(Set(kVar, kOwnGuid, kAuthNvBsRt, good), EFI_SUCCESS);
}

TEST_F(PrivateVariableWriteTest, SetupKeyManagementDeletesWithTheBareDescriptor) {
  ASSERT_NO_FATAL_FAILURE(MakeAndBoot());
  ASSERT_EQ(SetSigned(kVar, kOwnGuid, kAuthNvBsRt, {1}, Keys().First), EFI_SUCCESS);
  const Bytes old = Time(2001, 1, 1);
  // Locked: the bare descriptor is an unsigned, stale delete.
  EXPECT_EQ(Set(kVar, kOwnGuid, kAuthNvBsRt, Unsigned(old, {})), EFI_SECURITY_VIOLATION);
  ASSERT_NO_FATAL_FAILURE(GrantSetupAccess());
  // Unlocked, a payload still needs the signer; the bare descriptor does not.
  EXPECT_EQ(Set(kVar, kOwnGuid, kAuthNvBsRt, Unsigned(NextTime(), {2})), EFI_SECURITY_VIOLATION);
  EXPECT_EQ(Set(kVar, kOwnGuid, kAuthNvBsRt, Unsigned(old, {})), EFI_SUCCESS);
  EXPECT_EQ(Get(kVar, kOwnGuid), std::nullopt);
  // Without a variable to delete it is an ordinary write, signer and all.
  EXPECT_EQ(Set(kVar, kOwnGuid, kAuthNvBsRt, Unsigned(old, {})), EFI_SECURITY_VIOLATION);
}

}  // namespace
}  // namespace sbtest
