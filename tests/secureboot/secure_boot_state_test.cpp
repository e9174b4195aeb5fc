// The secure boot mode and the variables that keep and publish it: start-up,
// every change of mode, the one-byte state writes, the PK test, and the mode
// following a PK write through SetVariable.
#include <gtest/gtest.h>

#include "platform/platform_services.h"
#include "store/driver_flags.h"
#include "store/state_block.h"
#include "tests/secureboot/secure_boot_machine.h"

namespace sbtest {
namespace {

using SecureBootStateTest = SecureBootMachineTest;

// Follows the secure boot mode from start-up through its changes, checking the driver's memory in
// gSecureBoot against the variables a client can read. Some tests call the state routines
// directly, and others reach them through SetVariable on a main store prepared before the boot.
// MakeAndBoot starts with fresh flash, while a further BootOk keeps the flash and so shows what
// survives a reboot. An absent variable is used throughout as proof that nothing was written.
TEST_F(SecureBootStateTest, WithoutStoredStateStartUpTakesTheDefaultsAndWritesNothing) {
  ASSERT_NO_FATAL_FAILURE(MakeAndBoot());
  EXPECT_EQ(gSecureBoot.SecureBootState, SECURE_BOOT_USER);
  EXPECT_EQ(gSecureBoot.VendorKeysFlag, 1);
  EXPECT_EQ(Bytes(gSecureBoot.SecureBootSetupCopy, gSecureBoot.SecureBootSetupCopy + 7),
            (Bytes{0x00, 0x01, 0x01, 0x00, 0x04, 0x04, 0x04}));
  // The defaults live in memory alone at this point. A stored value here would mean that start-up
  // had used up the single creation the mode variables are allowed.
  EXPECT_EQ(StoredMode(), std::nullopt);
  EXPECT_EQ(SetupMode(), std::nullopt);
  EXPECT_EQ(Get(u"VendorKeys", EFI_GLOBAL_VARIABLE), std::nullopt);
}

TEST_F(SecureBootStateTest, StartUpReadsTheStoredModeFlagAndSetupOfTheLastBoot) {
  ASSERT_NO_FATAL_FAILURE(MakeAndBoot());
  // This is the first write of the variable on fresh flash, so the guard lets it through; a second
  // one would be refused.
  ASSERT_EQ(Set(u"DeploymentModeNv", DEPLOYMENT_MODE_NV_GUID, kNvBsRt, {SECURE_BOOT_AUDIT}),
            EFI_SUCCESS);
  ASSERT_EQ(Set(u"VendorKeysNv", VENDOR_KEYS_NV_GUID, kNvBs, {0}), EFI_SUCCESS);
  // "SecureBootSetup" is guarded and cannot be written without this grant.
  ASSERT_NO_FATAL_FAILURE(GrantSetupAccess());
  const Bytes setup{9, 8, 7, 6, 5, 4, 3};
  ASSERT_EQ(Set(u"SecureBootSetup", SECURE_BOOT_SETUP_GUID, kNvBsRt, setup), EFI_SUCCESS);
  // What this boot held in memory must not be what the next one shows.
  gSecureBoot.SecureBootState = SECURE_BOOT_USER;
  gSecureBoot.VendorKeysFlag = 1;

  // Boots the same machine on the same flash. MakeAndBoot would replace the flash and lose the
  // three stored values.
  ASSERT_NO_FATAL_FAILURE(BootOk());
  EXPECT_EQ(gSecureBoot.SecureBootState, SECURE_BOOT_AUDIT);
  EXPECT_EQ(gSecureBoot.VendorKeysFlag, 0);
  EXPECT_EQ(Bytes(gSecureBoot.SecureBootSetupCopy, gSecureBoot.SecureBootSetupCopy + 7), setup);
}

// From each mode to each mode: only User and Setup are left, "SetupMode"
// follows only where its published value changes.
TEST_F(SecureBootStateTest, ChangeSecureBootStateFromEachModeToEachMode) {
  // An empty SetupMode means that the variable must still be absent after the call, that is, that
  // it was not written.
  struct Expected {
    EFI_STATUS Status;
    std::optional<Bytes> SetupMode;
  };
  const std::optional<Bytes> none;
  // [from][to]
  const Expected table[4][4] = {
      {{EFI_SUCCESS, none}, {EFI_SUCCESS, Bytes{1}}, {EFI_SUCCESS, Bytes{1}}, {EFI_SUCCESS, none}},
      {{EFI_SUCCESS, Bytes{0}}, {EFI_SUCCESS, none}, {EFI_SUCCESS, none}, {EFI_SUCCESS, none}},
      {{EFI_INVALID_PARAMETER, none}, {EFI_INVALID_PARAMETER, none},
       {EFI_INVALID_PARAMETER, none}, {EFI_INVALID_PARAMETER, none}},
      {{EFI_INVALID_PARAMETER, none}, {EFI_INVALID_PARAMETER, none},
       {EFI_INVALID_PARAMETER, none}, {EFI_INVALID_PARAMETER, none}},
  };
  // The indexes are the mode values themselves: 0 is User, 1 Setup, 2 Audit and 3 Deployed. From
  // User to Audit, for example, "SetupMode" is written as 1, while from Setup to Audit it is not
  // written at all.
  for (UINT32 from = 0; from < 4; ++from) {
    for (UINT32 to = 0; to < 4; ++to) {
      SCOPED_TRACE(testing::Message() << "from " << from << " to " << to);
      // Each pair needs its own fresh machine. A "DeploymentModeNv" or "SetupMode" left by the
      // previous pair would hide whether this call wrote anything.
      ASSERT_NO_FATAL_FAILURE(MakeAndBoot());
      // The starting mode is set in memory alone, so no stored mode exists and any found
      // afterwards comes from the call.
      gSecureBoot.SecureBootState = from;
      const Expected& expected = table[from][to];
      EXPECT_EQ(ChangeSecureBootState(to), expected.Status);
      const bool changed = expected.Status == EFI_SUCCESS;
      // A refused change must leave both places as they were: the mode in memory stays at `from`
      // and nothing is stored.
      EXPECT_EQ(gSecureBoot.SecureBootState, changed ? to : from);
      EXPECT_EQ(StoredMode(), changed ? std::optional<Bytes>(Bytes{static_cast<UINT8>(to)})
                                      : std::nullopt);
      EXPECT_EQ(SetupMode(), expected.SetupMode);
    }
  }
}

TEST_F(SecureBootStateTest, AFailedModeWriteKeepsTheModeAndWritesNoSetupMode) {
  ASSERT_NO_FATAL_FAILURE(MakeAndBoot());
  // The lock is requested before the ready-to-lock signal, and the mode writes follow both. This
  // makes the non-volatile write fail while the rest of the machine works normally.
  ASSERT_EQ(Client().Lock(u"DeploymentModeNv", DEPLOYMENT_MODE_NV_GUID), EFI_SUCCESS);
  Machine().Platform().SignalSmmReadyToLock();

  // The status of the failed store comes back unchanged. Memory still says User and "SetupMode" is
  // absent, so a mode that could not be stored is neither adopted nor published.
  EXPECT_EQ(ChangeSecureBootState(SECURE_BOOT_SETUP), EFI_WRITE_PROTECTED);
  EXPECT_EQ(gSecureBoot.SecureBootState, SECURE_BOOT_USER);
  EXPECT_EQ(StoredMode(), std::nullopt);
  EXPECT_EQ(SetupMode(), std::nullopt);
  // The lower-level write reports the same failure and leaves the mode in memory alone.
  EXPECT_EQ(WriteDeploymentMode(SECURE_BOOT_SETUP), EFI_WRITE_PROTECTED);
  EXPECT_EQ(gSecureBoot.SecureBootState, SECURE_BOOT_USER);
}

// The volatile store's records from the start, and the non-SMM copy of it.
struct VolatileView {
  std::size_t Used;
  bool CopyMatches;
};

// Used is the distance from the store's base to its free space, so an appended record makes it
// grow and an in-place change does not. The sizes are compared first because std::equal reads as
// many bytes from the store as the copy holds.
VolatileView ViewVolatile(host::BootedMachine& machine) {
  const VariableStore& store = *gStateBlock.VolatileStore;
  const auto copy = machine.NonSmm().VolatileCopy();
  return {static_cast<std::size_t>(store.FreeStart - store.Base),
          copy.size() == store.Size && std::equal(copy.begin(), copy.end(), store.Base)};
}

TEST_F(SecureBootStateTest, AOneByteStateVariableIsChangedInPlaceAnotherSizeIsRewritten) {
  ASSERT_NO_FATAL_FAILURE(MakeAndBoot());
  ASSERT_NO_FATAL_FAILURE(BootOk());  // the non-SMM side now finds the formatted volume
  // The comparisons with the non-SMM copy mean something only while mirroring is on.
  ASSERT_EQ(gDriverFlags.MirrorDisabled, 0);
  // The two variables are created with different sizes, one byte and two, to take WriteStateByte
  // down its two paths.
  ASSERT_EQ(Set(u"SetupMode", EFI_GLOBAL_VARIABLE, kBsRt, {0}), EFI_SUCCESS);
  ASSERT_EQ(Set(u"VendorKeys", EFI_GLOBAL_VARIABLE, kBsRt, {1, 1}), EFI_SUCCESS);
  const VolatileView before = ViewVolatile(Machine());
  ASSERT_TRUE(before.CopyMatches);

  ASSERT_EQ(WriteStateByte(u"SetupMode", 1), EFI_SUCCESS);
  EXPECT_EQ(SetupMode(), Bytes{1});
  VolatileView after = ViewVolatile(Machine());
  EXPECT_EQ(after.Used, before.Used) << "no record was added";
  EXPECT_TRUE(after.CopyMatches) << "the non-SMM copy follows";

  // The stored value {1, 1} is two bytes long, so it cannot be overwritten by a single byte and a
  // new record is added. The read afterwards must give one byte with the same attributes.
  ASSERT_EQ(WriteStateByte(u"VendorKeys", 0), EFI_SUCCESS);
  UINT32 attributes = 0;
  EXPECT_EQ(Get(u"VendorKeys", EFI_GLOBAL_VARIABLE, &attributes), Bytes{0});
  EXPECT_EQ(attributes, kBsRt);
  after = ViewVolatile(Machine());
  EXPECT_GT(after.Used, before.Used) << "a two-byte value is written anew";
  EXPECT_TRUE(after.CopyMatches);

  // An absent one is created with the state attributes.
  ASSERT_EQ(WriteStateByte(u"AuditMode", 1), EFI_SUCCESS);
  EXPECT_EQ(Get(u"AuditMode", EFI_GLOBAL_VARIABLE, &attributes), Bytes{1});
  EXPECT_EQ(attributes, kBsRt);
  EXPECT_TRUE(ViewVolatile(Machine()).CopyMatches);
}

TEST_F(SecureBootStateTest, AOneByteStateVariableOnFlashIsNotProgrammedInPlace) {
  ASSERT_NO_FATAL_FAILURE(BootOnStoredRecords([](nvimage::StoreImageBuilder& builder) {
    // SetVariable with the state attributes would create a volatile variable. Laying the record
    // down in the main store is what puts a one-byte "VendorKeys" on flash.
    builder.HeadRecord(nvimage::kValid | nvimage::kAsciiName | nvimage::kRuntime, kGlobalIndex,
                       u"VendorKeys", {0x01});
  }));
  const Bytes flashBefore = Machine().Flash().Snapshot();
  // Flash can only clear bits: 0x01 to 0x02 in place would leave the image
  // and the part apart. The write goes to the core, which refuses to put a
  // volatile value beside the stored one.
  EXPECT_EQ(WriteStateByte(u"VendorKeys", 0x02), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Get(u"VendorKeys", EFI_GLOBAL_VARIABLE), Bytes{0x01});
  // The whole part is compared, so a byte programmed anywhere by the refused write would show up.
  EXPECT_EQ(Machine().Flash().Snapshot(), flashBefore);
  EXPECT_TRUE(Machine().Flash().Violations().empty());
}

TEST_F(SecureBootStateTest, OnlyAPkWithAnAuthenticationAttributeIsEnrolled) {
  ASSERT_NO_FATAL_FAILURE(MakeAndBoot());
  EXPECT_FALSE(IsPlatformKeyEnrolled()) << "no PK";
  ASSERT_NO_FATAL_FAILURE(BootOnStoredRecords(StorePlainPk));
  // The plain PK can be read, so the negative answer that follows comes from its attributes and
  // not from a missing variable.
  EXPECT_TRUE(Get(u"PK", EFI_GLOBAL_VARIABLE).has_value());
  EXPECT_FALSE(IsPlatformKeyEnrolled()) << "a PK without an authentication attribute";
  ASSERT_NO_FATAL_FAILURE(BootOnStoredRecords(StoreAuthenticatedPk));
  UINT32 attributes = 0;
  ASSERT_TRUE(Get(u"PK", EFI_GLOBAL_VARIABLE, &attributes).has_value());
  EXPECT_EQ(attributes, kNvBsRt | EFI_VARIABLE_TIME_BASED_AUTHENTICATED_WRITE_ACCESS);
  EXPECT_TRUE(IsPlatformKeyEnrolled());
}

// A PK that is left without an authentication attribute (here: a plain PK
// deleted through SetVariable), by the stored mode before it.
TEST_F(SecureBootStateTest, APkLeftUnenrolledMovesUserToSetupAndDeployedIsRefused) {
  struct Case {
    std::optional<UINT8> StoredMode;
    EFI_STATUS Status;
    UINT32 ModeAfter;
    std::optional<Bytes> StoredAfter;
    std::optional<Bytes> SetupModeAfter;
  };
  // Without a stored mode the machine starts in User, so deleting the PK moves it to Setup, stores
  // 1 and publishes "SetupMode" as 1. A machine already in Setup or Audit keeps its mode and
  // publishes nothing. In Deployed the mode change is refused and 3 stays stored.
  const Case cases[] = {
      {std::nullopt, EFI_SUCCESS, SECURE_BOOT_SETUP, Bytes{1}, Bytes{1}},
      {SECURE_BOOT_USER, EFI_SUCCESS, SECURE_BOOT_SETUP, Bytes{1}, Bytes{1}},
      {SECURE_BOOT_SETUP, EFI_SUCCESS, SECURE_BOOT_SETUP, Bytes{1}, std::nullopt},
      {SECURE_BOOT_AUDIT, EFI_SUCCESS, SECURE_BOOT_AUDIT, Bytes{2}, std::nullopt},
      {SECURE_BOOT_DEPLOYED, EFI_INVALID_PARAMETER, SECURE_BOOT_DEPLOYED, Bytes{3}, std::nullopt},
  };
  for (const Case& c : cases) {
    // The cast to int makes the mode print as a number; a UINT8 would be streamed as a character.
    // -1 stands for no stored mode.
    SCOPED_TRACE(testing::Message() << "stored mode " << (c.StoredMode ? int{*c.StoredMode} : -1));
    ASSERT_NO_FATAL_FAILURE(BootOnStoredRecords([&](nvimage::StoreImageBuilder& builder) {
      StorePlainPk(builder);
      if (c.StoredMode) StoreMode(builder, *c.StoredMode);
    }));
    // The empty value deletes the PK. The status covers the mode change too: in the Deployed case
    // it is an error although the PK is gone, as the next check shows.
    EXPECT_EQ(Set(u"PK", EFI_GLOBAL_VARIABLE, kNvBsRt, {}), c.Status);
    EXPECT_EQ(Get(u"PK", EFI_GLOBAL_VARIABLE), std::nullopt) << "PK itself is deleted";
    EXPECT_EQ(gSecureBoot.SecureBootState, c.ModeAfter);
    EXPECT_EQ(StoredMode(), c.StoredAfter);
    EXPECT_EQ(SetupMode(), c.SetupModeAfter);
    // Reboots on the same flash, so the mode now has to come from the stored variable and not from
    // what memory held.
    ASSERT_NO_FATAL_FAILURE(BootOk());
    EXPECT_EQ(gSecureBoot.SecureBootState, c.ModeAfter) << "after a reboot";
  }
}

TEST_F(SecureBootStateTest, AFailedModeWriteAfterAPkDeleteIsTheResultAndTheModeStays) {
  ASSERT_NO_FATAL_FAILURE(BootOnStoredRecords(StorePlainPk));
  ASSERT_EQ(Client().Lock(u"DeploymentModeNv", DEPLOYMENT_MODE_NV_GUID), EFI_SUCCESS);
  Machine().Platform().SignalSmmReadyToLock();
  // The PK itself is not locked; the write-protected status comes from the mode variable written
  // after the delete. A caller therefore cannot take an error here to mean that the PK is still
  // present.
  EXPECT_EQ(Set(u"PK", EFI_GLOBAL_VARIABLE, kNvBsRt, {}), EFI_WRITE_PROTECTED);
  EXPECT_EQ(Get(u"PK", EFI_GLOBAL_VARIABLE), std::nullopt);
  EXPECT_EQ(gSecureBoot.SecureBootState, SECURE_BOOT_USER);
  EXPECT_EQ(SetupMode(), std::nullopt);
  // The delete reached the non-SMM copy of the main store all the same.
  const auto copy = Machine().NonSmm().MainCopy();
  const VariableStore& main = *gStateBlock.MainStore;
  EXPECT_TRUE(std::equal(copy.begin(), copy.end(), main.Base));
}

// "VendorKeys" is cleared by a key write under setup key management, once,
// and never in Setup or Audit.
TEST_F(SecureBootStateTest, AKeyWriteUnderSetupKeyManagementClearsVendorKeys) {
  struct Case {
    const char* Name;
    std::u16string Variable;
    bool Access;
    std::optional<UINT8> StoredMode;
    bool Cleared;
  };
  // Clearing needs setup access, a mode of User or Deployed, and a name that counts as a key
  // variable. "OsRecovery000a" does not count because of its lower-case hex digit.
  const Case cases[] = {
      {"recovery option, access", u"OsRecovery0001", true, std::nullopt, true},
      {"deployed", u"OsRecovery0001", true, SECURE_BOOT_DEPLOYED, true},
      {"no access", u"OsRecovery0001", false, std::nullopt, false},
      {"setup mode", u"OsRecovery0001", true, SECURE_BOOT_SETUP, false},
      {"audit mode", u"OsRecovery0001", true, SECURE_BOOT_AUDIT, false},
      {"not a key variable", u"OsRecovery000a", true, std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // Without a stored mode the store still receives its GUIDs and "StdDefaults", so the cases
    // differ in nothing but the mode record.
    ASSERT_NO_FATAL_FAILURE(BootOnStoredRecords([&](nvimage::StoreImageBuilder& builder) {
      if (c.StoredMode) StoreMode(builder, *c.StoredMode);
    }));
    if (c.Access) {
      ASSERT_NO_FATAL_FAILURE(GrantSetupAccess());
    }
    // The key write itself succeeds in all cases, whether or not the flag is cleared.
    EXPECT_EQ(Set(c.Variable, kOwnGuid, kNvBsRt, {1, 2}), EFI_SUCCESS);
    EXPECT_EQ(Get(c.Variable, kOwnGuid), (Bytes{1, 2}));
    EXPECT_EQ(gSecureBoot.VendorKeysFlag, c.Cleared ? 0 : 1);
    // Clearing writes 0 to both the non-volatile and the published variable. Otherwise both must
    // be absent, since start-up creates neither.
    const std::optional<Bytes> cleared = c.Cleared ? std::optional<Bytes>(Bytes{0}) : std::nullopt;
    EXPECT_EQ(Get(u"VendorKeysNv", VENDOR_KEYS_NV_GUID), cleared);
    EXPECT_EQ(Get(u"VendorKeys", EFI_GLOBAL_VARIABLE), cleared);
    EXPECT_EQ(StoredMode(), c.StoredMode ? std::optional<Bytes>(Bytes{*c.StoredMode})
                                         : std::nullopt)
        << "only a PK write changes the mode";
  }
}

TEST_F(SecureBootStateTest, ASignatureServiceInstalledAfterStartUpIsFoundThroughItsNotification) {
  ASSERT_NO_FATAL_FAILURE(MakeAndBoot());
  EXPECT_NE(gSecureBoot.SignatureService, nullptr) << "installed before the driver";

  host::BootOptions late;
  // Leaves the service out at start-up, so the pointer must be null until the installation below.
  late.InstallSignatureService = false;
  ASSERT_NO_FATAL_FAILURE(MakeAndBoot(late));
  EXPECT_EQ(gSecureBoot.SignatureService, nullptr);
  Machine().Platform().InstallSignatureService();
  void* installed = nullptr;
  // Looks the protocol up independently, to have a pointer with which to compare the one the
  // driver picked up.
  ASSERT_EQ(PlatformLocateProtocol(&SignatureServiceProtocolGuid, &installed), EFI_SUCCESS);
  EXPECT_NE(installed, nullptr);
  EXPECT_EQ(gSecureBoot.SignatureService, installed);
}

}  // namespace
}  // namespace sbtest
