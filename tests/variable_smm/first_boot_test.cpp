// Start-up through the entry point: what a first and a later boot leave, the
// interfaces the driver publishes, and the store sizes it chooses.
#include <algorithm>

#include "maintenance/flash_store_access.h"
#include "maintenance/maintenance_state.h"
#include "maintenance/memory_store_access.h"
#include "maintenance/open_main_store.h"
#include "services/store_mirror.h"
#include "variable_smm/nvram_update_protocol.h"
#include "variable_smm/variable_smm_entry.h"
#include "store/driver_flags.h"
#include "tests/variable_smm/startup_fixture.h"
#include "uefi/smm_base2.h"
#include "uefi/guids.h"
#include "uefi/smm_variable.h"

namespace nvtest {
namespace {

TEST_F(StartUpTest, FirstBootOnErasedFlashAppliesTheBuildTimeDefaults) {
  Make();
  BootOk();
  // The defaults images came from the firmware volume into the main store...
  EXPECT_EQ(Machine().Volume().ReadSectionCalls(), 1u);
  EXPECT_TRUE(Get(u"StdDefaults", DefaultsVariableGuid).has_value());
  EXPECT_TRUE(Get(u"MfgDefaults", DefaultsVariableGuid).has_value());
  // ...and a variable that only has a default reads it.
  const auto [name, guid] = FirstBuildTimeDefault(u"StdDefaults");
  // Name and expected bytes both come from the build-time defaults, so the check needs no edit
  // when those defaults change, as long as the standard set has an entry.
  EXPECT_EQ(Get(name, guid), BuildTimeDefaultValue(u"StdDefaults", name, guid));
  EXPECT_EQ(Platform().StatusCodes().Count(EFI_PROGRESS_CODE, 0x03108002), 1u);
  // The boot-services pool of the handle list and the section went back.
  EXPECT_EQ(Platform().BootPoolLiveCount(), 0u);
  // The flash range was looked up and holds both regions.
  EXPECT_EQ(gMaintenance.FlashRegion.BaseAddress, Machine().Flash().Base());
  EXPECT_EQ(gMaintenance.FlashRegion.Length, Machine().Flash().Size());
}

TEST_F(StartUpTest, TheNonSmmHandOverIsConsumed) {
  Make();
  BootOk();
  // The deletion is what turns the second entry below away: it passes the same system table, yet
  // ends like a start-up for which no mailbox was published.
  EXPECT_FALSE(Machine().NonSmm().HasVariable(u"NvramMailBox", VendorNvramGuid)) << "mailbox deleted";
  EXPECT_EQ(Machine().NonSmm().HandlerReadyCalls(), 1u);
  EXPECT_EQ(Platform().SmiHandlerCount(VendorNvramGuid), 1u);
  // A second load of the driver in the same boot finds no mailbox.
  EXPECT_EQ(VariableSmmEntryPoint(nullptr, &Platform().SystemTable()), EFI_NOT_FOUND);
}

TEST_F(StartUpTest, PublishesTheProtocolsTheRuntimeSlotsAndTheAccessSwitch) {
  Make();
  BootOk();
  host::ProtocolDatabase& smm = Platform().Protocols();
  const std::vector<EFI_HANDLE> handles = smm.HandlesWith(EFI_SMM_VARIABLE_PROTOCOL_GUID);
  ASSERT_EQ(handles.size(), 1u);
  // Comparing the whole handle lists proves two things at once: each protocol is installed on
  // exactly one handle, and it is the handle found above.
  EXPECT_EQ(smm.HandlesWith(VendorNvramGuid), handles) << "one handle for all three";
  EXPECT_EQ(smm.HandlesWith(NvramUpdateProtocolGuid), handles);
  EXPECT_FALSE(Platform().BootProtocols().IsInstalled(EFI_SMM_VARIABLE_PROTOCOL_GUID));

  void* interface = nullptr;
  ASSERT_EQ(smm.LocateProtocol(&EFI_SMM_VARIABLE_PROTOCOL_GUID, nullptr, &interface), EFI_SUCCESS);
  auto* variables = static_cast<EFI_SMM_VARIABLE_PROTOCOL*>(interface);
  // The protocol takes a non-const name pointer, so the name is a local array and not a literal.
  CHAR16 name[] = u"Probe";
  EFI_GUID guid = kVendorGuid;
  UINT8 value = 0x5A;
  EXPECT_EQ(variables->SmmSetVariable(name, &guid, kNvBsRtAttributes, 1, &value), EFI_SUCCESS);
  EXPECT_EQ(Get(u"Probe", kVendorGuid), Bytes{0x5A}) << "SMM callers and the SMI see one store";

  const EFI_RUNTIME_SERVICES& runtime = Platform().SmmRuntimeServices();
  ASSERT_NE(runtime.GetVariable, nullptr);
  // The size is in and out: it offers one byte on entry, just enough for the value. A smaller
  // offer would end in EFI_BUFFER_TOO_SMALL.
  UINTN size = 1;
  UINT8 read = 0;
  EXPECT_EQ(runtime.GetVariable(name, &guid, nullptr, &size, &read), EFI_SUCCESS);
  EXPECT_EQ(read, 0x5A);
  EXPECT_NE(runtime.SetVariable, nullptr);
  EXPECT_NE(runtime.GetNextVariableName, nullptr);
  EXPECT_NE(runtime.QueryVariableInfo, nullptr);
  EXPECT_NE(Platform().RuntimeServices().GetVariable, runtime.GetVariable)
      << "the non-SMM table keeps the non-SMM driver's services";

  const std::optional<void*> entry = Platform().SmmConfiguration().Find(RuntimeAccessControlGuid);
  ASSERT_TRUE(entry.has_value());
  using Switch = EFI_STATUS(EFIAPI*)(BOOLEAN);
  // The table entry is the address of a slot that holds the function pointer, not the function
  // itself, hence the one dereference before the call.
  const Switch toggle = *static_cast<Switch*>(*entry);
  // The argument is the inverse of the flag: 1 switches the access check off (flag 0) and 0
  // switches it on again (flag 1). The order used here leaves the check on.
  EXPECT_EQ(toggle(1), EFI_SUCCESS);
  EXPECT_EQ(gDriverFlags.RuntimeAccessCheck, 0);
  EXPECT_EQ(toggle(0), EFI_SUCCESS);
  EXPECT_EQ(gDriverFlags.RuntimeAccessCheck, 1);
}

TEST_F(StartUpTest, ReadyToLockArmsTheLockList) {
  Make();
  BootOk();
  ASSERT_EQ(Client().Lock(u"Locked", kVendorGuid), EFI_SUCCESS);
  // A lock request alone blocks nothing yet, so this write still passes. After the ready-to-lock
  // signal the same write gets EFI_WRITE_PROTECTED, and the list takes no further names.
  ASSERT_EQ(Client().Set(u"Locked", kVendorGuid, kNvBsRtAttributes, {1}), EFI_SUCCESS);
  Platform().SignalSmmReadyToLock();
  EXPECT_EQ(gDriverFlags.ReadyToLockReached, 1);
  EXPECT_EQ(Client().Set(u"Locked", kVendorGuid, kNvBsRtAttributes, {2}), EFI_WRITE_PROTECTED);
  EXPECT_EQ(Client().Lock(u"Other", kVendorGuid), EFI_ACCESS_DENIED);
}

TEST_F(StartUpTest, ALaterBootKeepsWhatWasWrittenAndAppliesNothing) {
  Make();
  BootOk();
  const auto [name, guid] = FirstBuildTimeDefault(u"StdDefaults");
  ASSERT_EQ(Client().Set(u"Kept", kVendorGuid, kNvBsRtAttributes, {1, 2, 3}), EFI_SUCCESS);
  UINT32 attributes = 0;
  Bytes old;
  // The attributes are read first because an overwrite has to repeat those the variable already
  // has. The old value is kept to recognise the default when it comes back below.
  ASSERT_EQ(Client().Get(name, guid, &attributes, &old), EFI_SUCCESS);
  ASSERT_EQ(Client().Set(name, guid, attributes, {0x77}), EFI_SUCCESS);
  BootOk();
  // The count covers the current boot only: the first boot read the section once, this one finds
  // the defaults in the store and reads nothing.
  EXPECT_EQ(Machine().Volume().ReadSectionCalls(), 0u);
  EXPECT_EQ(Get(u"Kept", kVendorGuid), (Bytes{1, 2, 3}));
  EXPECT_EQ(Get(name, guid), Bytes{0x77});

  // Asked to apply the defaults, the store falls back to them, from its own
  // images, and the request is cleared in the hand-off block.
  Machine().Options().ModeFlags = NVRAM_MODE_APPLY_DEFAULTS;
  BootOk();
  EXPECT_EQ(Machine().Volume().ReadSectionCalls(), 0u);
  // The 0x77 written above has given way to the default, although the firmware volume was not
  // read: the value came from the defaults image kept in the store.
  EXPECT_EQ(Get(name, guid), old);
  EXPECT_EQ(Get(u"Kept", kVendorGuid), (Bytes{1, 2, 3})) << "no default: kept";
  ASSERT_TRUE(Machine().Hobs().NvramHandOffNow().has_value());
  EXPECT_EQ(Machine().Hobs().NvramHandOffNow()->ModeFlags & NVRAM_MODE_APPLY_DEFAULTS, 0u);
  // The request is dropped in the driver's own flags as well as in the block, so both agree that
  // it has been served.
  EXPECT_EQ(gStateBlock.NvramModeFlags & NVRAM_MODE_APPLY_DEFAULTS, 0u);
}

TEST_F(StartUpTest, TheMirrorFollowsAWriteOnceTheCopiesMatch) {
  Make();
  BootOk();
  BootOk();  // the non-SMM side now finds the volume the first boot formatted
  EXPECT_EQ(gDriverFlags.MirrorDisabled, 0);
  ASSERT_EQ(Client().Set(u"Mirrored", kVendorGuid, kNvBsRtAttributes, {9}), EFI_SUCCESS);
  const VariableStore& main = *gStateBlock.MainStore;
  const std::span<std::uint8_t> copy = Machine().NonSmm().MainCopy();
  // The sizes must match before the comparison: std::equal takes its length from the copy alone
  // and would read past the main store if the copy were longer.
  ASSERT_EQ(copy.size(), main.Size);
  EXPECT_TRUE(std::equal(copy.begin(), copy.end(), main.Base));
  // Only this bit of the second sync byte is tested, so other bits may be set without failing the
  // check.
  EXPECT_EQ(Machine().NonSmm().SyncFlags()[1] & MIRROR_MAIN_REFRESHED, MIRROR_MAIN_REFRESHED);
}

// One row per start-up. RegionSize is what the machine is set up with, and the two expected sizes
// are absolute values, so a change to the sizing rule shows up here as a changed number.
struct SizeCase {
  const char* Name;
  UINT64 RegionSize;
  bool HandOff;
  UINT64 ExpectedScratch;
  UINT64 ExpectedMainSize;
};

class StoreSizes : public StartUpTest, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(StoreSizes, FollowTheHandOffBlock) {
  const SizeCase& c = GetParam();
  host::BootOptions options;
  options.RegionSize = c.RegionSize;
  options.HandOff = c.HandOff;
  Make(options);
  BootOk();
  // Scratch is three times the main store, with 0x30000 as the floor. A 0x40000 store gives
  // 0xC0000 and the 0x30000 memory store gives 0x90000, while 3 * 0x8000 = 0x18000 is raised to
  // 0x30000.
  EXPECT_EQ(gStateBlock.ScratchPoolSize, c.ExpectedScratch);
  // With a hand-off block the main store is as large as the region. Without one it does not follow
  // the region: the case sets 0x10000 and gets 0x30000.
  EXPECT_EQ(gStateBlock.MainStore->Size, c.ExpectedMainSize);
  EXPECT_EQ(gStateBlock.VolatileStore->Size, 0x10000u);
  // The addresses are compared, not the contents: the volatile store has to be the last entry of
  // the list itself and not a copy of it.
  EXPECT_EQ(gStateBlock.VolatileStore, &gStateBlock.StoreList[gStateBlock.StoreCount - 1]);
  if (!c.HandOff) {
    // Equality, not a mask: without a hand-off block memory-only is the one mode flag set.
    EXPECT_EQ(gStateBlock.NvramModeFlags, NVRAM_MODE_MEMORY_ONLY);
    EXPECT_EQ(gStateBlock.MainStore->Ops, &MemoryStoreAccess);
    EXPECT_EQ(gStateBlock.MainStore->HeaderSize, 0u);
    EXPECT_EQ(Machine().Volume().ReadSectionCalls(), 1u) << "defaults fetched into the memory store";
    EXPECT_EQ(gMaintenance.FlashRegion.Length, 0u) << "nothing to look up: the range is unknown";
  } else {
    EXPECT_EQ(gStateBlock.MainStore->Ops, &gMaintenance.FlashStore.Ops);
  }
}

// The row's Name becomes part of the test name, so it has to be unique and made of letters, digits
// and underscores only.
INSTANTIATE_TEST_SUITE_P(
    Cases, StoreSizes,
    ::testing::Values(SizeCase{"SmallHandOffRaisedToTheMinimum", 0x8000, true, 0x30000, 0x8000},
                      SizeCase{"LargeHandOff", 0x40000, true, 0xC0000, 0x40000},
                      SizeCase{"NoHandOff", 0x10000, false, 0x90000, 0x30000}),
    [](const auto& param) { return std::string(param.param.Name); });

}  // namespace
}  // namespace nvtest

namespace nvtest {
namespace {

TEST_F(StartUpTest, AStoreWithoutStandardDefaultsIsRebuiltFromTheFirmwareVolume) {
  const EFI_GUID global = EFI_GLOBAL_VARIABLE;
  host::BootOptions options;
  options.DefaultsFile = false;  // the first boots find no defaults file
  Make(options);
  EXPECT_EQ(Boot(), EFI_SUCCESS) << "a failed rebuild does not stop start-up";
  EXPECT_FALSE(Get(u"StdDefaults", DefaultsVariableGuid).has_value());
  // The value differs from the default {5, 0} on purpose; otherwise the check after the rebuild
  // could not tell a kept value from a restored one.
  ASSERT_EQ(Client().Set(u"Timeout", global, kNvBsRtAttributes, {9, 0}), EFI_SUCCESS);
  ASSERT_EQ(Client().Set(u"Custom", kVendorGuid, kNvBsRtAttributes, {7}), EFI_SUCCESS);
  ASSERT_EQ(Client().Set(u"ConIn", global, kNvBsRtAttributes, {0xC1}), EFI_SUCCESS);
  ASSERT_EQ(Client().Set(u"BootOrder", global, kNvBsRtAttributes, {1, 0}), EFI_SUCCESS);
  // BootOrder {1, 0} is the little-endian number 0x0001 and so refers to this option; the rebuild
  // has to carry both over or the order would point at nothing.
  ASSERT_EQ(Client().Set(u"Boot0001", global, kNvBsRtAttributes, {0xB1}), EFI_SUCCESS);

  // Only the option changes. The machine is not made anew, so the next boot meets the store with
  // the five variables and still without StdDefaults, which is what triggers the rebuild.
  Machine().Options().DefaultsFile = true;
  BootOk();
  EXPECT_EQ(Machine().Volume().ReadSectionCalls(), 1u);
  EXPECT_TRUE(Get(u"StdDefaults", DefaultsVariableGuid).has_value());
  EXPECT_TRUE(Get(u"MfgDefaults", DefaultsVariableGuid).has_value());
  EXPECT_EQ(Get(u"Timeout", global), (Bytes{5, 0})) << "has a default, not essential: the default";
  EXPECT_EQ(Get(u"Custom", kVendorGuid), Bytes{7}) << "no default: kept";
  EXPECT_EQ(Get(u"ConIn", global), Bytes{0xC1}) << "essential: kept";
  EXPECT_EQ(Get(u"BootOrder", global), (Bytes{1, 0}));
  EXPECT_EQ(Get(u"Boot0001", global), Bytes{0xB1});
}

}  // namespace
}  // namespace nvtest

namespace nvtest {
namespace {

TEST_F(StartUpTest, TheClientWalksNamesLongerThanItsFirstOffer) {
  Make();
  BootOk();
  // With its terminator the name takes 601 * 2 = 1202 bytes. A walk that kept a smaller name
  // buffer would stop here with EFI_BUFFER_TOO_SMALL instead of reaching the end of the list.
  const std::u16string longName(600, u'L');
  ASSERT_EQ(Client().Set(longName, kVendorGuid, kNvBsRtAttributes, {1}), EFI_SUCCESS);
  std::vector<host::VariableClient::Listed> listed;
  ASSERT_EQ(Client().List(&listed), EFI_SUCCESS);
  EXPECT_TRUE(std::any_of(listed.begin(), listed.end(),
                          [&](const auto& v) { return v.Name == longName; }));
}

}  // namespace
}  // namespace nvtest
