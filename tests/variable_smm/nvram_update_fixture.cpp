/*
 * Keeps one simulated flash part alive across several booted machines, so a test can change flash,
 * boot again and see what really persisted. Make() creates the part, lays a volume into its first
 * region, boots and writes the old variables through the client; the reboot helpers then replace
 * only the machine and its client. State() reads the running driver's globals, so it needs a
 * booted machine. The free functions work without one: they build volume images and read single
 * values back out of them with the store's own lookup.
 */
#include "tests/variable_smm/nvram_update_fixture.h"

#include <algorithm>

#include "base/base_memory.h"
#include "maintenance/maintenance_state.h"
#include "store/nvram_guids.h"
#include "store/state_block.h"
#include "store/store_navigation.h"
#include "store/variable_lookup.h"
#include "tests/support/store_fixture.h"
#include "uefi/guids.h"

namespace nvtest {
namespace {

constexpr UINT32 kAttributes = 0x7;  // non-volatile, boot-services and runtime access

// Overrides the region size and the defaults image whatever the caller set; the other options pass
// through unchanged.
host::BootOptions WithSmallStores(host::BootOptions options) {
  options.RegionSize = kUpdateRegionSize;
  // An empty defaults file: the first boot writes only the empty defaults images.
  options.DefaultsImage = Bytes(0x1000, 0xFF);
  return options;
}

}  // namespace

// Two little-endian 16-bit option numbers, 0x0001 then 0x0000, matching the Boot0001 and Boot0000
// that Make() writes.
Bytes BootOrderValue() { return {0x01, 0x00, 0x00, 0x00}; }

Bytes LoadOptionValue(char16_t letter) {
  // EFI_LOAD_OPTION: active, a 4-byte device path (the end node), a one-letter description.
  Bytes option = {0x01, 0x00, 0x00, 0x00, 0x04, 0x00};
  option.push_back(static_cast<std::uint8_t>(letter));
  // The first zero is the high byte of the letter and the next two end the string, so u'A' gives
  // 41 00 00 00; 7F FF 04 00 is the end node. The value is 14 bytes long, and only letters below
  // 0x100 survive the cast above.
  option.insert(option.end(), {0x00, 0x00, 0x00, 0x7F, 0xFF, 0x04, 0x00});
  return option;
}

void NvramUpdateTest::Make(UINT64 spare, host::BootOptions options, const Bytes& volume) {
  machine_.reset();
  options = WithSmallStores(std::move(options));
  options.SpareFlashSize = spare;
  // With the default spare of 0x20000 the part has 0x40000 bytes: regions at 0 and 0x10000, the
  // spare area from 0x20000.
  flash_ = std::make_unique<host::NorFlash>(2 * kUpdateRegionSize + spare);
  machine_ = std::make_unique<host::BootedMachine>(*flash_, std::move(options));
  client_ = std::make_unique<host::VariableClient>(*machine_);
  // A complete volume, as the image builder lays it down, holds the old store.
  flash_->OverwriteFromOutside(flash_->Base(), volume.empty()
                                                   ? MakeVolumeImage(kUpdateRegionSize, NvramFileGuid)
                                                   : volume);
  ASSERT_EQ(machine_->Boot(), EFI_SUCCESS);
  SetOk(u"BootOrder", EFI_GLOBAL_VARIABLE, BootOrderValue());
  SetOk(u"Boot0001", EFI_GLOBAL_VARIABLE, LoadOptionValue(u'A'));
  SetOk(u"Boot0000", EFI_GLOBAL_VARIABLE, LoadOptionValue(u'B'));
  SetOk(u"ConOut", EFI_GLOBAL_VARIABLE, kOldConOut);
  SetOk(u"Plain", kUpdateVendorGuid, {5, 5});
}

// The options come by value because callers pass those of the current machine, which is destroyed
// before they are used. The explicit resets matter too: assigning make_unique directly would build
// the new machine while the old one still existed.
void NvramUpdateTest::Reboot(host::BootOptions options) {
  client_.reset();
  machine_.reset();
  machine_ = std::make_unique<host::BootedMachine>(*flash_, options);
  client_ = std::make_unique<host::VariableClient>(*machine_);
  ASSERT_EQ(machine_->Boot(), EFI_SUCCESS);
}

void NvramUpdateTest::RebootOnArea(UINT64 offset, UINT64 size, bool backup) {
  host::BootOptions options = WithSmallStores({});
  options.RegionSize = size;
  options.TwoRegions = backup;
  options.RegionOffset = offset;
  // Whatever the regions do not take counts as spare, so the total still matches the part: of
  // 0x40000 bytes, one region of 0x10000 leaves 0x30000, and a region with its backup leaves
  // 0x20000.
  options.SpareFlashSize = flash_->Size() - size * (backup ? 2 : 1);
  Reboot(options);
}

NvramUpdateProtocol& NvramUpdateTest::Update() {
  void* interface = nullptr;
  // Looked up on each call, so the interface belongs to the machine booted last. EXPECT is used
  // because ASSERT cannot return from a function that yields a reference.
  EXPECT_EQ(machine_->Platform().Protocols().LocateProtocol(&NvramUpdateProtocolGuid, nullptr,
                                                            &interface),
            EFI_SUCCESS);
  return *static_cast<NvramUpdateProtocol*>(interface);
}

UpdateServiceState NvramUpdateTest::State() const {
  const VariableStore* main = gStateBlock.MainStore;
  const FlashStoreAccess& access = gMaintenance.FlashStore;
  return {main->Base,
          main->Size,
          main->HeaderSize,
          access.CurrentRegion,
          access.AlternateRegion,
          access.FlashOffset,
          gStateBlock.ScratchPoolSize,
          Bytes(main->Base, main->Base + main->Size),
          flash_->Snapshot()};
}

// Any status but success becomes nullopt, so a test that expects nullopt does not learn which
// error came back.
std::optional<Bytes> NvramUpdateTest::Get(const std::u16string& name, const EFI_GUID& guid) {
  Bytes data;
  if (client_->Get(name, guid, nullptr, &data) != EFI_SUCCESS) return std::nullopt;
  return data;
}

void NvramUpdateTest::SetOk(const std::u16string& name, const EFI_GUID& guid, const Bytes& data) {
  ASSERT_EQ(client_->Set(name, guid, kAttributes, data), EFI_SUCCESS) << "writing a test variable";
}

bool NvramUpdateTest::MirrorShowsMainStore() {
  const VariableStore* main = gStateBlock.MainStore;
  const std::span<std::uint8_t> copy = machine_->NonSmm().MainCopy();
  // The sizes are compared first, which keeps std::equal from reading past the end of the main
  // store.
  return copy.size() == main->Size && std::equal(copy.begin(), copy.end(), main->Base);
}

// ConOut is left out because an applied image with its own ConOut replaces the old one; tests
// check it themselves.
void NvramUpdateTest::ExpectEssentialsOfOldStore() {
  EXPECT_EQ(Get(u"BootOrder", EFI_GLOBAL_VARIABLE), BootOrderValue());
  EXPECT_EQ(Get(u"Boot0001", EFI_GLOBAL_VARIABLE), LoadOptionValue(u'A'));
  EXPECT_EQ(Get(u"Boot0000", EFI_GLOBAL_VARIABLE), LoadOptionValue(u'B'));
}

Bytes NewAreaImage(UINT64 size) {
  Bytes volume = MakeVolumeImage(size, NvramFileGuid);
  StoreImageBuilder builder(size, kVolumeHeaderSize);
  // The complete volume replaces the builder's initial bytes, so the records below are added to an
  // image that already has its headers.
  builder.Image() = volume;
  // The records name their GUID by these indexes: NewOnly uses 0, ConOut uses 1.
  builder.Guid(0, kUpdateVendorGuid).Guid(1, EFI_GLOBAL_VARIABLE);
  builder.HeadRecord(kValid | kRuntime | kAsciiName, 0, u"NewOnly", kNewOnlyValue);
  builder.HeadRecord(kValid | kRuntime | kAsciiName, 1, u"ConOut", kNewConOut);
  return builder.Image();
}

Bytes VolumeWithDefault(UINT64 size, std::uint8_t value) {
  // A store inside a variable: this 0x100-byte image, holding only Dflt, becomes the data of
  // StdDefaults in the outer volume.
  StoreImageBuilder defaults(0x100);
  defaults.Guid(0, kUpdateVendorGuid);
  defaults.HeadRecord(kValid | kRuntime | kAsciiName, 0, u"Dflt", {value});
  StoreImageBuilder builder(size, kVolumeHeaderSize);
  builder.Image() = MakeVolumeImage(size, NvramFileGuid);
  builder.InlineHeadRecord(kValid | kAsciiName, DefaultsVariableGuid, u"StdDefaults",
                           defaults.Image());
  return builder.Image();
}

std::optional<Bytes> ImageValue(Bytes& image, const std::u16string& name, const EFI_GUID& guid) {
  const VariableStore store = DescribeStore(image, STORE_NON_VOLATILE, kVolumeHeaderSize);
  UINTN size = 0x10000;
  Bytes data(size);
  if (GetVariableFromStore(reinterpret_cast<const CHAR16*>(name.c_str()), &guid, nullptr, &size,
                           data.data(), &store, nullptr) != EFI_SUCCESS) {
    return std::nullopt;
  }
  // On success the lookup has replaced the 0x10000 capacity with the value's real length, so the
  // buffer is cut to it before comparison.
  data.resize(size);
  return data;
}

}  // namespace nvtest
