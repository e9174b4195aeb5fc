// A whole start-up on a platform without the CommBufferCheckProtocol: nothing
// outside SMRAM can be confirmed, so the driver reads and writes none of it
// (no hand-off block, no non-SMM store copies or sync bytes, no callback) and
// ignores every communication request, yet it starts and serves SMM callers.
#include <algorithm>
#include <vector>

#include "maintenance/nvram_hand_off.h"
#include "store/driver_flags.h"
#include "tests/support/image_builder.h"
#include "tests/variable_smm/startup_fixture.h"
#include "tests/variable_smm/support/smi_machine.h"
#include "uefi/smm_variable.h"
#include "variable_smm/nvram_update_protocol.h"
#include "variable_smm/variable_smm_entry.h"

namespace nvtest {
namespace {

using ByteCopy = std::vector<std::uint8_t>;

ByteCopy CopyOf(std::span<const std::uint8_t> bytes) { return {bytes.begin(), bytes.end()}; }

class NoBufferCheckStartUpTest : public StartUpTest {
 protected:
  void SetUp() override {
    host::BootOptions options;
    options.InstallCommBufferCheck = false;
    // What the driver must leave alone: a volatile variable of the non-SMM
    // driver, and a request in the hand-off block that start-up would clear.
    StoreImageBuilder image(0x10000);
    image.Guid(0, kVendorGuid);
    image.HeadRecord(kValid | kAsciiName | kRuntime, 0, u"FromDxe", {0x42});
    options.NonSmm.VolatileImage = image.Image();
    options.ModeFlags = NVRAM_MODE_APPLY_DEFAULTS;
    Make(options);
    Machine().BeforeEntry([this](host::BootedMachine& m) {
      mainCopy_ = CopyOf(m.NonSmm().MainCopy());
      volatileCopy_ = CopyOf(m.NonSmm().VolatileCopy());
      syncBytes_ = ByteCopy(m.NonSmm().SyncFlags(), m.NonSmm().SyncFlags() + 2);
      flashCounters_ = m.Flash().Counters();
    });
    ASSERT_NO_FATAL_FAILURE(BootOk());
  }

  EFI_SMM_VARIABLE_PROTOCOL& SmmVariables() {
    void* interface = nullptr;
    EXPECT_EQ(Platform().Protocols().LocateProtocol(&EFI_SMM_VARIABLE_PROTOCOL_GUID, nullptr,
                                                    &interface),
              EFI_SUCCESS);
    return *static_cast<EFI_SMM_VARIABLE_PROTOCOL*>(interface);
  }

  // The outside memory the driver was handed, as it was before the entry.
  ByteCopy mainCopy_;
  ByteCopy volatileCopy_;
  ByteCopy syncBytes_;
  host::FlashCounters flashCounters_;
};

TEST_F(NoBufferCheckStartUpTest, ServesSmmCallersFromStoresOfItsOwn) {
  EFI_SMM_VARIABLE_PROTOCOL& variables = SmmVariables();
  CHAR16 name[] = u"Probe";
  EFI_GUID guid = kVendorGuid;
  UINT8 value = 0x5A;
  ASSERT_EQ(variables.SmmSetVariable(name, &guid, kNvBsRtAttributes, 1, &value), EFI_SUCCESS);
  UINTN size = 1;
  UINT8 read = 0;
  EXPECT_EQ(variables.SmmGetVariable(name, &guid, nullptr, &size, &read), EFI_SUCCESS);
  EXPECT_EQ(read, 0x5A);
  size = 1;
  read = 0;
  EXPECT_EQ(Platform().SmmRuntimeServices().GetVariable(name, &guid, nullptr, &size, &read),
            EFI_SUCCESS)
      << "the SMM runtime-services slots reach the driver";
  EXPECT_EQ(read, 0x5A);
  EXPECT_TRUE(Platform().Protocols().IsInstalled(NvramUpdateProtocolGuid));
  EXPECT_TRUE(Platform().SmmConfiguration().Find(RuntimeAccessControlGuid).has_value());

  // Without the hand-off block the main store lives in memory, made from the
  // build-time defaults of the firmware volume.
  EXPECT_NE(gStateBlock.NvramModeFlags & NVRAM_MODE_MEMORY_ONLY, 0u);
  CHAR16 defaults[] = u"StdDefaults";
  EFI_GUID defaultsGuid = DefaultsVariableGuid;
  size = 0;
  EXPECT_EQ(variables.SmmGetVariable(defaults, &defaultsGuid, nullptr, &size, nullptr),
            EFI_BUFFER_TOO_SMALL);
}

TEST_F(NoBufferCheckStartUpTest, NothingOutsideSmramIsReadOrWritten) {
  CHAR16 name[] = u"Probe";
  EFI_GUID guid = kVendorGuid;
  UINT8 value = 0x5A;
  ASSERT_EQ(SmmVariables().SmmSetVariable(name, &guid, kNvBsRtAttributes, 1, &value), EFI_SUCCESS);

  CHAR16 adopted[] = u"FromDxe";
  UINTN size = 1;
  UINT8 read = 0;
  EXPECT_EQ(SmmVariables().SmmGetVariable(adopted, &guid, nullptr, &size, &read), EFI_NOT_FOUND)
      << "the non-SMM volatile store was adopted";
  host::NonSmmVariableDriver& nonSmm = Machine().NonSmm();
  EXPECT_TRUE(std::ranges::equal(nonSmm.MainCopy(), mainCopy_)) << "main copy written";
  EXPECT_TRUE(std::ranges::equal(nonSmm.VolatileCopy(), volatileCopy_)) << "volatile copy written";
  EXPECT_TRUE(std::equal(syncBytes_.begin(), syncBytes_.end(), nonSmm.SyncFlags()))
      << "sync bytes written";
  EXPECT_EQ(gDriverFlags.MirrorDisabled, 1);
  EXPECT_EQ(nonSmm.HandlerReadyCalls(), 0u) << "the non-SMM driver was told to send SMIs";

  const std::optional<host::NvramHandOff> handOff = Machine().Hobs().NvramHandOffNow();
  ASSERT_TRUE(handOff.has_value());
  EXPECT_EQ(handOff->ModeFlags, NVRAM_MODE_APPLY_DEFAULTS) << "the hand-off block was written";
  EXPECT_TRUE(Machine().Flash().Counters() == flashCounters_) << "the flash was used";
}

TEST_F(NoBufferCheckStartUpTest, TheMailboxIsConsumedSoASecondLoadFails) {
  EXPECT_FALSE(Machine().NonSmm().HasVariable(u"NvramMailBox", VendorNvramGuid));
  EXPECT_EQ(VariableSmmEntryPoint(nullptr, &Platform().SystemTable()), EFI_NOT_FOUND);
}

TEST_F(NoBufferCheckStartUpTest, EveryCommunicationRequestGoesUnanswered) {
  CHAR16 name[] = u"Probe";
  EFI_GUID guid = kVendorGuid;
  UINT8 value = 0x5A;
  ASSERT_EQ(SmmVariables().SmmSetVariable(name, &guid, kNvBsRtAttributes, 1, &value), EFI_SUCCESS);

  const std::vector<Bytes> requests = {
      VariableBlock({.Function = SMI_GET_VARIABLE, .Guid = kVendorGuid,
                     .Name = NameBytes(u"Probe"), .Data = Bytes(1, 0)}),
      VariableBlock({.Function = SMI_SET_VARIABLE, .Guid = kVendorGuid,
                     .Attributes = kNvBsRtAttributes, .Name = NameBytes(u"Probe"), .Data = {7}}),
      QueryBlock(kNvBsRtAttributes),
      FunctionOnly(SMI_EXIT_BOOT_SERVICES),
      FunctionOnly(0x1234),
  };
  EXPECT_EQ(Platform().SmiHandlerCount(VendorNvramGuid), 1u);
  for (const Bytes& request : requests) {
    SCOPED_TRACE(Get64(request, 0));
    EXPECT_EQ(Machine().Communicate(request), request);
  }
  EXPECT_EQ(gDriverFlags.AtRuntime, 0) << "exit-boot-services was carried out";
  UINTN size = 1;
  UINT8 read = 0;
  EXPECT_EQ(SmmVariables().SmmGetVariable(name, &guid, nullptr, &size, &read), EFI_SUCCESS);
  EXPECT_EQ(read, 0x5A) << "the SetVariable request was carried out";
}

}  // namespace
}  // namespace nvtest
