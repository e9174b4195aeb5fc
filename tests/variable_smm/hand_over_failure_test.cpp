// Start-up against a platform or a non-SMM side that does not hold up its end:
// each failure ends start-up with its status, and nothing the driver was
// handed from outside SMRAM is trusted before it has been checked.
#include <cstring>
#include <functional>

#include "maintenance/maintenance_state.h"
#include "maintenance/open_main_store.h"
#include "services/services_state.h"
#include "services/store_mirror.h"
#include "store/driver_flags.h"
#include "tests/variable_smm/startup_fixture.h"
#include "tests/support/image_builder.h"
#include "uefi/smm_base2.h"
#include "uefi/variable_attributes.h"

namespace nvtest {
namespace {

// An address inside the emulated SMRAM that the driver must never touch.
UINT64 SmramAddress(host::SmmPlatform& platform) {
  void* page = nullptr;
  // The page is really allocated, so the address belongs to no other user of SMRAM. EXPECT is used
  // because ASSERT cannot return from a function with a result; if the allocation fails, the
  // caller gets 0.
  EXPECT_EQ(platform.Smram().AllocatePages(AllocateAnyPages, EfiRuntimeServicesData, 1,
                                           reinterpret_cast<EFI_PHYSICAL_ADDRESS*>(&page)),
            EFI_SUCCESS);
  return reinterpret_cast<UINT64>(page);
}

// Break spoils one thing on a machine that would otherwise start, and Expected is the status the
// whole boot must end with.
struct FailureCase {
  const char* Name;
  std::function<void(host::BootedMachine&)> Break;
  EFI_STATUS Expected;
};

class HandOverFailure : public StartUpTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(HandOverFailure, EndsStartUpWithItsStatus) {
  Make();
  // The hook has to be set before Boot, which runs it ahead of the driver's entry point. Both
  // statuses are compared as text so that a mismatch prints readably.
  Machine().BeforeEntry(GetParam().Break);
  EXPECT_EQ(StatusText(Boot()), StatusText(GetParam().Expected));
}

// Publishes the mailbox again with one field changed.
void Republish(host::BootedMachine& m, const std::function<void(host::NvramMailboxValue&)>& change) {
  // Starting from the fields already published keeps the rest of the mailbox valid, so the status
  // can be put down to the one changed field.
  host::NvramMailboxValue fields = m.NonSmm().MailboxFields();
  change(fields);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(&fields);
  m.NonSmm().SetRawVariable(u"NvramMailBox", VendorNvramGuid, 0x2,
                            std::span<const std::uint8_t>(bytes, sizeof(fields)));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HandOverFailure,
    ::testing::Values(
        FailureCase{"NoMailbox",
                    [](host::BootedMachine& m) {
                      (void)m.NonSmm().Variables().Erase(u"NvramMailBox", VendorNvramGuid);
                    },
                    EFI_NOT_FOUND},
        FailureCase{"ShortMailbox",
                    [](host::BootedMachine& m) {
                      m.NonSmm().SetRawVariable(u"NvramMailBox", VendorNvramGuid, 0x2,
                                                std::vector<std::uint8_t>(16, 0));
                    },
                    EFI_INVALID_PARAMETER},
        FailureCase{"NullStateBlock",
                    [](host::BootedMachine& m) {
                      // Zero counts as a missing argument and gives EFI_INVALID_PARAMETER, unlike
                      // an address that is present but lies in SMRAM, which gives
                      // EFI_SECURITY_VIOLATION.
                      Republish(m, [](auto& f) { f.NonSmmState = 0; });
                    },
                    EFI_INVALID_PARAMETER},
        FailureCase{"StateBlockInSmram",
                    [](host::BootedMachine& m) {
                      const UINT64 smram = SmramAddress(m.Platform());
                      Republish(m, [smram](auto& f) { f.NonSmmState = smram; });
                    },
                    EFI_SECURITY_VIOLATION},
        FailureCase{"VolatileCopyInSmram",
                    [](host::BootedMachine& m) {
                      // The mailbox stays as it was here. The bad pointer sits one level deeper,
                      // in the descriptor on the non-SMM side, so checking the mailbox fields
                      // alone would not catch it.
                      m.NonSmm().VolatileDescriptor().Base =
                          reinterpret_cast<UINT8*>(SmramAddress(m.Platform()));
                    },
                    EFI_SECURITY_VIOLATION},
        FailureCase{"VolatileCopyOfAnotherSize",
                    [](host::BootedMachine& m) { m.NonSmm().VolatileDescriptor().Size = 0x8000; },
                    EFI_INVALID_PARAMETER},
        FailureCase{"CallbackInSmram",
                    [](host::BootedMachine& m) {
                      // The address must be refused before the call is made: the page holds no
                      // code, and a jump to it would not come back with a status.
                      const UINT64 smram = SmramAddress(m.Platform());
                      Republish(m, [smram](auto& f) { f.HandlerReadyCallback = smram; });
                    },
                    EFI_SECURITY_VIOLATION},
        FailureCase{"CallbackFails",
                    [](host::BootedMachine& m) { m.NonSmm().SetHandlerReadyStatus(EFI_DEVICE_ERROR); },
                    EFI_DEVICE_ERROR},
        FailureCase{"NoFlashService",
                    [](host::BootedMachine& m) {
                      m.FlashService().SetGetFlashDeviceBehaviour(host::GetFlashDeviceBehaviour::Fails);
                    },
                    EFI_NOT_FOUND},
        FailureCase{"SmramExhausted",
                    [](host::BootedMachine& m) { m.Platform().Smram().FailPageAllocation(1, true); },
                    EFI_OUT_OF_RESOURCES}),
    [](const auto& param) { return std::string(param.param.Name); });

TEST_F(StartUpTest, AHandOffBlockWithoutSizeIsRefused) {
  host::BootOptions options;
  Make(options);
  Machine().BeforeEntry([](host::BootedMachine& m) {
    // The size field is zeroed in the block's own data, which leaves the block present. That
    // differs from having no block at all, where the driver starts with a memory-only store.
    std::uint8_t* data = m.Hobs().NvramHandOffData();
    std::memset(data + host::kHandOffNvramSize, 0, 4);
  });
  EXPECT_EQ(StatusText(Boot()), StatusText(EFI_INVALID_PARAMETER));
}

TEST_F(StartUpTest, RegionsBeyondTheMemoryRangeClearTheFlashDescriptor) {
  host::BootOptions options;
  options.DescribeFlashRange = false;
  Make(options);
  // The range holds the primary region only: the backup lies beyond it.
  Machine().BeforeEntry([](host::BootedMachine& m) {
    // Exactly one region long, starting at the primary: this is the only range described, since
    // the machine's own description was switched off above.
    m.Platform().AddMemorySpace(m.PrimaryRegion(), m.Options().RegionSize, EfiGcdMemoryTypeMemoryMappedIo);
  });
  BootOk();
  // A range that covers just one of the regions counts as unknown. The descriptor is cleared as a
  // whole and start-up goes on, because opening the store does not depend on it.
  EXPECT_EQ(gMaintenance.FlashRegion.BaseAddress, 0u);
  EXPECT_EQ(gMaintenance.FlashRegion.Length, 0u);
  EXPECT_TRUE(Get(u"StdDefaults", DefaultsVariableGuid).has_value()) << "the store still opens";
}

TEST_F(StartUpTest, SyncBytesInSmramGiveTheMirrorUp) {
  Make();
  UINT64 smram = 0;
  std::vector<std::uint8_t> before;
  Machine().BeforeEntry([&](host::BootedMachine& m) {
    // Kept outside the hook because the same bytes are compared again after the boot.
    smram = SmramAddress(m.Platform());
    auto* bytes = reinterpret_cast<std::uint8_t*>(smram);
    // A non-zero pattern, so that even a write of 0 or 1 to a sync byte would show.
    std::memset(bytes, 0xA7, 16);
    before.assign(bytes, bytes + 16);
    Republish(m, [smram](auto& f) { f.SyncFlags = smram; });
  });
  BootOk();
  // Unlike the other SMRAM addresses in the mailbox, this one does not end start-up: the driver
  // runs on without the mirror and drops the pointer.
  EXPECT_EQ(gDriverFlags.MirrorDisabled, 1);
  EXPECT_EQ(gServices.Mirror.SyncFlags, nullptr);
  // A write is what makes a working mirror update its sync bytes, so the comparison below would
  // prove little without it.
  ASSERT_EQ(Client().Set(u"AfterGiveUp", kVendorGuid, kNvBsRtAttributes, {1}), EFI_SUCCESS);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(smram);
  EXPECT_TRUE(std::equal(before.begin(), before.end(), bytes)) << "SMRAM written through the mailbox";
}

TEST_F(StartUpTest, NonSmmVolatileVariablesAreAdopted) {
  host::BootOptions options;
  // The image has the 0x10000 bytes of the driver's volatile store; a copy of another size is
  // refused at start-up.
  StoreImageBuilder image(0x10000);
  image.Guid(0, kVendorGuid);
  image.HeadRecord(kValid | kAsciiName | kRuntime, 0, u"FromDxe", {0x42, 0x43});
  options.NonSmm.VolatileImage = image.Image();
  Make(options);
  BootOk();
  UINT32 attributes = 0;
  Bytes data;
  ASSERT_EQ(Client().Get(u"FromDxe", kVendorGuid, &attributes, &data), EFI_SUCCESS);
  EXPECT_EQ(data, (Bytes{0x42, 0x43}));
  // The variable must come back as volatile: the clear bit shows that adoption did not turn it
  // into a non-volatile one.
  EXPECT_EQ(attributes & EFI_VARIABLE_NON_VOLATILE, 0u);
}

TEST_F(StartUpTest, WithoutAnSmmRuntimeTableNothingIsPatched) {
  Make();
  EFI_GET_VARIABLE nonSmmGet = nullptr;
  Machine().BeforeEntry([&nonSmmGet](host::BootedMachine& m) {
    (void)m.Platform().SmmConfiguration().Install(&SmmRuntimeServicesTableGuid, nullptr, 0);
    // Installing a null table under the GUID removes the entry. The non-SMM pointer is noted in
    // the hook, just before the driver runs, to be compared afterwards.
    nonSmmGet = m.Platform().RuntimeServices().GetVariable;
  });
  BootOk();
  // The driver must not take the non-SMM table as a substitute: its slot still holds the earlier
  // pointer, and the SMM table's slot stays null.
  EXPECT_EQ(Platform().RuntimeServices().GetVariable, nonSmmGet);
  EXPECT_EQ(Platform().SmmRuntimeServices().GetVariable, nullptr);
}

}  // namespace
}  // namespace nvtest
