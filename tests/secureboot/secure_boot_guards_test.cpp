// The guards of the secure boot variables as a SetVariable caller meets them:
// the published mode variables are created once during boot and then
// protected, "SecureBootSetup" is written only as the CMOS switch or setup
// access allows, and the key-management test that reads both.
#include <gtest/gtest.h>

#include "store/driver_flags.h"
#include "tests/secureboot/secure_boot_machine.h"

namespace sbtest {
namespace {

using SecureBootGuardsTest = SecureBootMachineTest;

// Drives variable writes through a booted machine and checks which of them the secure boot guards
// let through. Each test boots over fresh flash, optionally grants setup access, optionally calls
// ExitBootServices, and then writes and reads back, so both the status and the stored value are
// checked. The order matters, because the access grant is itself a boot-services variable write.
// The same names under kOwnGuid serve as the control: there the guards must not act.
struct ReadOnlyVariable {
  const char16_t* Name;
  EFI_GUID Guid;
  UINT32 Attributes;
};

// Attributes holds what the creating write uses. The published variables are volatile, while the
// two Nv ones are kept in flash, and "VendorKeysNv" has no runtime access.
const ReadOnlyVariable kReadOnly[] = {
    {u"SetupMode", EFI_GLOBAL_VARIABLE, kBsRt},
    {u"SecureBoot", EFI_GLOBAL_VARIABLE, kBsRt},
    {u"AuditMode", EFI_GLOBAL_VARIABLE, kBsRt},
    {u"DeployedMode", EFI_GLOBAL_VARIABLE, kBsRt},
    {u"VendorKeys", EFI_GLOBAL_VARIABLE, kBsRt},
    {u"SignatureSupport", EFI_GLOBAL_VARIABLE, kBsRt},
    {u"dbDefault", EFI_GLOBAL_VARIABLE, kBsRt},
    {u"dbxDefault", EFI_GLOBAL_VARIABLE, kBsRt},
    {u"dbtDefault", EFI_GLOBAL_VARIABLE, kBsRt},
    {u"dbrDefault", EFI_GLOBAL_VARIABLE, kBsRt},
    {u"PKDefault", EFI_GLOBAL_VARIABLE, kBsRt},
    {u"KEKDefault", EFI_GLOBAL_VARIABLE, kBsRt},
    {u"DeploymentModeNv", DEPLOYMENT_MODE_NV_GUID, kNvBsRt},
    {u"VendorKeysNv", VENDOR_KEYS_NV_GUID, kNvBs},
};

TEST_F(SecureBootGuardsTest, AModeVariableIsCreatedOnceDuringBootAndNeverChangedAfterwards) {
  ASSERT_NO_FATAL_FAILURE(MakeAndBoot());
  for (const ReadOnlyVariable& v : kReadOnly) {
    SCOPED_TRACE(nvtest::Narrow(v.Name));
    EXPECT_EQ(Set(v.Name, v.Guid, v.Attributes, {1}), EFI_SUCCESS);
    EXPECT_EQ(Set(v.Name, v.Guid, v.Attributes, {2}), EFI_WRITE_PROTECTED);
    // Empty data asks SetVariable to delete. It must be refused like a change, or a delete
    // followed by a new create would get round the single creation.
    EXPECT_EQ(Set(v.Name, v.Guid, v.Attributes, {}), EFI_WRITE_PROTECTED) << "delete";
    EXPECT_EQ(Get(v.Name, v.Guid), Bytes{1});
    // The same name under another GUID is an ordinary variable.
    EXPECT_EQ(Set(v.Name, kOwnGuid, kNvBsRt, {1}), EFI_SUCCESS);
    EXPECT_EQ(Set(v.Name, kOwnGuid, kNvBsRt, {2}), EFI_SUCCESS);
  }
}

TEST_F(SecureBootGuardsTest, AfterExitBootServicesEvenTheFirstWriteOfAModeVariableIsRefused) {
  ASSERT_NO_FATAL_FAILURE(MakeAndBoot());
  ASSERT_EQ(Client().ExitBootServices(), EFI_SUCCESS);
  // (A volatile one is already refused by the runtime rules.)
  EXPECT_TRUE(EFI_ERROR(Set(u"SecureBoot", EFI_GLOBAL_VARIABLE, kBsRt, {1})));
  // This one is non-volatile with runtime access, a kind that may normally be written at runtime,
  // so the refusal shows the guard at work and not the general runtime rules.
  EXPECT_EQ(Set(u"DeploymentModeNv", DEPLOYMENT_MODE_NV_GUID, kNvBsRt, {0}), EFI_WRITE_PROTECTED);
  EXPECT_EQ(Get(u"SecureBoot", EFI_GLOBAL_VARIABLE), std::nullopt);
  EXPECT_EQ(StoredMode(), std::nullopt);
}

TEST_F(SecureBootGuardsTest, SecureBootSetupIsWrittenOnlyAsTheCmosSwitchOrSetupAccessAllows) {
  struct Case {
    const char* Name;
    UINT8 Cmos;  // byte 0x78
    bool Access;
    bool Runtime;
    EFI_STATUS Expected;
  };
  // Bit 0x04 alone decides: 0xFB sets every other bit and stays guarded, while 0x04 opens the
  // variable even at runtime. Setup access opens it during boot but no longer counts after
  // ExitBootServices.
  const Case cases[] = {
      {"guarded", 0x00, false, false, EFI_WRITE_PROTECTED},
      {"other CMOS bits", 0xFB, false, false, EFI_WRITE_PROTECTED},
      {"setup access", 0x00, true, false, EFI_SUCCESS},
      {"setup access at runtime", 0x00, true, true, EFI_WRITE_PROTECTED},
      {"switch off", 0x04, false, false, EFI_SUCCESS},
      {"switch off at runtime", 0x04, false, true, EFI_SUCCESS},
  };
  const Bytes setup{0, 0, 1, 0, 4, 4, 4};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    host::BootOptions options;
    options.Cmos[kSetupGuardCmos] = c.Cmos;
    ASSERT_NO_FATAL_FAILURE(MakeAndBoot(options));
    // The grant comes before ExitBootServices because "SystemAccess" is written with boot-services
    // access alone.
    if (c.Access) {
      ASSERT_NO_FATAL_FAILURE(GrantSetupAccess());
    }
    if (c.Runtime) {
      ASSERT_EQ(Client().ExitBootServices(), EFI_SUCCESS);
    }
    EXPECT_EQ(Set(u"SecureBootSetup", SECURE_BOOT_SETUP_GUID, kNvBsRt, setup), c.Expected);
    const bool written = c.Expected == EFI_SUCCESS;
    // Fresh flash for each case means a refused write must leave the variable absent, not merely
    // unchanged.
    EXPECT_EQ(Get(u"SecureBootSetup", SECURE_BOOT_SETUP_GUID),
              written ? std::optional<Bytes>(setup) : std::nullopt);
    EXPECT_EQ(Set(u"SecureBootSetup", kOwnGuid, kNvBsRt, setup), EFI_SUCCESS)
        << "another GUID is not guarded";
  }
}

TEST_F(SecureBootGuardsTest, KeyManagementIsUnlockedWithSetupAccessAndByteOneOfSecureBootSetup) {
  // Unlocked needs three things together: setup access, boot time, and a value of exactly 1 in
  // byte 1 of the setup copy. A 2 there locks just as a 0 does.
  struct Case {
    const char* Name;
    bool Access;
    std::optional<Bytes> Setup;  // stored "SecureBootSetup"
    bool Runtime;
    bool Unlocked;
    Bytes Copy;  // the copy afterwards
  };
  // Byte 1 is 1 here, so with no stored value setup access alone is enough to unlock.
  const Bytes defaults{0x00, 0x01, 0x01, 0x00, 0x04, 0x04, 0x04};
  // The two-byte value {7, 0} overwrites the first two defaults and leaves the other five, giving
  // 7, 0, 1, 0, 4, 4, 4; byte 1 is then 0 and key management stays locked. The eight-byte value
  // also has 0 in byte 1, yet the result is unlocked, which shows the defaults were kept.
  const Case cases[] = {
      {"no setup access", false, std::nullopt, false, false, defaults},
      {"setup access, built-in defaults", true, std::nullopt, false, true, defaults},
      {"byte 1 is 0", true, Bytes{1, 0, 1, 1, 1, 1, 1}, false, false, Bytes{1, 0, 1, 1, 1, 1, 1}},
      {"byte 1 is 2", true, Bytes{0, 2, 0, 0, 0, 0, 0}, false, false, Bytes{0, 2, 0, 0, 0, 0, 0}},
      {"a shorter value replaces its own bytes", true, Bytes{7, 0}, false, false,
       Bytes{7, 0, 0x01, 0x00, 0x04, 0x04, 0x04}},
      // Never read past the 7-byte copy: the longer value is not taken.
      {"a longer value is not read", true, Bytes{0, 0, 0, 0, 0, 0, 0, 9}, false, true, defaults},
      {"runtime", true, std::nullopt, true, false, defaults},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    ASSERT_NO_FATAL_FAILURE(MakeAndBoot());
    if (c.Access) {
      ASSERT_NO_FATAL_FAILURE(GrantSetupAccess());
    }
    if (c.Setup) {
      // "SecureBootSetup" is guarded itself, so a case with a Setup value must also have Access
      // set, or this write fails.
      ASSERT_EQ(Set(u"SecureBootSetup", SECURE_BOOT_SETUP_GUID, kNvBsRt, *c.Setup), EFI_SUCCESS);
    }
    if (c.Runtime) {
      ASSERT_EQ(Client().ExitBootServices(), EFI_SUCCESS);
    }
    EXPECT_EQ(IsSetupAccessGranted(), c.Access && !c.Runtime);
    EXPECT_EQ(IsKeyManagementUnlocked(), c.Unlocked);
    // The value was stored after the boot, so the copy has to have followed it without another
    // start-up.
    EXPECT_EQ(Bytes(gSecureBoot.SecureBootSetupCopy, gSecureBoot.SecureBootSetupCopy + 7), c.Copy);
  }
}

}  // namespace
}  // namespace sbtest
