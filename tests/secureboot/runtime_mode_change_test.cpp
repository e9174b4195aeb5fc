// The secure boot mode changed at runtime (after exit-boot-services), as an
// operating system enrols or removes its own platform key: the driver's
// writes of the mode and of the variables that publish it are made as during
// boot, while a caller's writes keep every rule of the runtime phase.
#include <gtest/gtest.h>

#include "tests/secureboot/auth_write_fixture.h"

namespace sbtest {
namespace {

class RuntimeModeChangeTest : public AuthWriteTest {
 protected:
  // A caller's writes that the runtime phase refuses, whatever the driver
  // wrote of its own just before.
  void ExpectCallerHeldToTheRuntimeRules() {
    EXPECT_EQ(Set(u"Volatile", kOwnGuid, kBsRt, {1}), EFI_INVALID_PARAMETER)
        << "a caller creates no volatile variable";
    EXPECT_EQ(Get(u"Volatile", kOwnGuid), std::nullopt);
    EXPECT_EQ(Set(u"BootOnly", kOwnGuid, kNvBs, {1}), EFI_INVALID_PARAMETER)
        << "nor one without runtime access";
    EXPECT_EQ(Get(u"BootOnly", kOwnGuid), std::nullopt);
  }
};

TEST_F(RuntimeModeChangeTest, APkEnrolledOrDeletedAtRuntimeAnswersSuccessAndTheModeFollows) {
  struct Case {
    const char* What;
    bool Enrolled;     // a PK enrolled in an earlier boot: User mode
    UINT32 ModeAfter;  // what the PK write leads to
    UINT8 SetupModeAfter;
  };
  const Case cases[] = {
      {"a PK enrolled in Setup mode", false, SECURE_BOOT_USER, 0},
      {"the PK deleted in User mode", true, SECURE_BOOT_SETUP, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    if (c.Enrolled) {
      ASSERT_NO_FATAL_FAILURE(BootAndEnrolPlatformKey());
      ASSERT_NO_FATAL_FAILURE(BootOk());  // a new boot: "SetupMode" is gone with it
    } else {
      ASSERT_NO_FATAL_FAILURE(BootInSetupMode());
    }
    ASSERT_EQ(Client().ExitBootServices(), EFI_SUCCESS);

    const Bytes pk = X509List({&Keys().PlatformKey});
    const EFI_STATUS written =
        c.Enrolled ? SetSigned(u"PK", EFI_GLOBAL_VARIABLE, kAuthNvBsRt, {}, Keys().PlatformKey)
                   : SetUnsigned(u"PK", EFI_GLOBAL_VARIABLE, kAuthNvBsRt, pk);
    EXPECT_EQ(written, EFI_SUCCESS) << StatusText(written);
    EXPECT_EQ(Get(u"PK", EFI_GLOBAL_VARIABLE), c.Enrolled ? std::nullopt : std::optional(pk));
    EXPECT_EQ(gSecureBoot.SecureBootState, c.ModeAfter);
    EXPECT_EQ(StoredMode(), Bytes{static_cast<UINT8>(c.ModeAfter)});
    UINT32 attributes = 0;
    EXPECT_EQ(Get(u"SetupMode", EFI_GLOBAL_VARIABLE, &attributes), Bytes{c.SetupModeAfter});
    EXPECT_EQ(attributes, kBsRt);
    ExpectCallerHeldToTheRuntimeRules();
    const UINT8 flipped = c.SetupModeAfter ^ 1;
    EXPECT_EQ(Set(u"SetupMode", EFI_GLOBAL_VARIABLE, kBsRt, {flipped}), EFI_INVALID_PARAMETER)
        << "nor changes the published one";
    EXPECT_EQ(SetupMode(), Bytes{c.SetupModeAfter});

    ASSERT_NO_FATAL_FAILURE(BootOk());
    EXPECT_EQ(gSecureBoot.SecureBootState, c.ModeAfter) << "after a new boot";
    EXPECT_EQ(IsPlatformKeyEnrolled(), !c.Enrolled) << "after a new boot";
  }
}

// Each state write on its own at runtime, of a variable no boot publishes, so
// that each must be created.
TEST_F(RuntimeModeChangeTest, AtRuntimeTheStateWritesCreateWhatIsAbsent) {
  ASSERT_NO_FATAL_FAILURE(MakeAndBoot());
  ASSERT_EQ(Client().ExitBootServices(), EFI_SUCCESS);

  EXPECT_EQ(WriteStateByte(u"AuditMode", 1), EFI_SUCCESS);
  UINT32 attributes = 0;
  EXPECT_EQ(Get(u"AuditMode", EFI_GLOBAL_VARIABLE, &attributes), Bytes{1});
  EXPECT_EQ(attributes, kBsRt);
  EXPECT_EQ(WriteDeploymentMode(SECURE_BOOT_SETUP), EFI_SUCCESS);
  EXPECT_EQ(StoredMode(), Bytes{SECURE_BOOT_SETUP});
  EXPECT_EQ(gSecureBoot.SecureBootState, SECURE_BOOT_SETUP);

  ExpectCallerHeldToTheRuntimeRules();
}

}  // namespace
}  // namespace sbtest
