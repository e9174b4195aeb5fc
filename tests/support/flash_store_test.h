// Fixture for tests of the main store on emulated flash: volume images laid
// into the regions from outside, a booted FlashBackedStore, and checks after
// every test that the flash was used by its rules, the write window is
// closed and every scratch slot was given back.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "host/driver_state.h"
#include "host/flash/flash_gtest_checks.h"
#include "maintenance/flash_store_access.h"
#include "maintenance/maintenance_state.h"
#include "store/nvram_guids.h"
#include "tests/support/store_contents.h"
#include "tests/support/flash_store_fixture.h"

namespace nvtest {

// Stored State bytes (the logical state inverted).
inline constexpr std::uint8_t kStateInUse = 0xF0;        // logical 0x0F
inline constexpr std::uint8_t kStateSuperseded = 0xE0;   // logical 0x1F
inline constexpr std::uint8_t kStateNotCommitted = 0xF8; // logical 0x07
inline constexpr std::uint8_t kStateBeingFilled = 0xFC;  // logical 0x03
inline constexpr std::size_t kStateOffset = 72 + 23;     // in a volume without extended header
inline constexpr std::size_t kRecordsStart = kVolumeHeaderSize;

class FlashStoreTest : public ::testing::Test {
 protected:
  static constexpr UINT64 kRegionSize = 0x4000;

  void TearDown() override {
    if (machine_ != nullptr) {
      EXPECT_TRUE(host::NoFlashViolations(machine_->Flash()));
      EXPECT_TRUE(host::WriteWindowClosed(machine_->Flash()));
      EXPECT_EQ(gStateBlock.ScratchSlotsTaken, 0) << "a scratch slot was not released";
    }
    machine_.reset();
    host::ResetDriverState();
  }

  FlashBackedStore& Start(bool twoRegions = true, UINT64 regionSize = kRegionSize,
                          bool readOnly = false) {
    FlashStoreOptions options;
    options.RegionSize = regionSize;
    options.TwoRegions = twoRegions;
    options.ReadOnly = readOnly;
    machine_ = std::make_unique<FlashBackedStore>(options);
    return *machine_;
  }

  // A region image: the volume and file headers with this stored State, then
  // whatever records the caller adds.
  static StoreImageBuilder Volume(std::uint8_t storedState, UINT64 size = kRegionSize) {
    StoreImageBuilder b(size, kVolumeHeaderSize);
    const Bytes header = MakeVolumeImage(size, NvramFileGuid);
    std::memcpy(b.Image().data(), header.data(), kVolumeHeaderSize);
    b.Image()[kStateOffset] = storedState;
    return b;
  }

  // A volume holding variable "Which" (kVendorA) = {tag}.
  static Bytes TaggedVolume(std::uint8_t storedState, std::uint8_t tag, UINT64 size = kRegionSize) {
    StoreImageBuilder b = Volume(storedState, size);
    b.Guid(0, kVendorA);
    b.HeadRecord(kValid | kAsciiName | kRuntime, 0, u"Which", {tag});
    return b.Image();
  }

  void PutRegion(UINT64 region, const Bytes& bytes) {
    machine_->Flash().OverwriteFromOutside(region, bytes);
  }
  void EraseRegionFromOutside(UINT64 region) {
    PutRegion(region, Bytes(machine_->Options().RegionSize, 0xFF));
  }
  Bytes Region(UINT64 region) const {
    auto bytes = machine_->Flash().Bytes(region, machine_->Options().RegionSize);
    return {bytes.begin(), bytes.end()};
  }
  std::uint8_t StoredState(UINT64 region) const {
    return machine_->Flash().Bytes(region + kStateOffset, 1)[0];
  }

  VariableStore& Store() { return *machine_->Store(); }
  UINT8* ImageBase() { return Store().Base; }
  Bytes Image() { return Bytes(Store().Base, Store().Base + Store().Size); }
  ::testing::AssertionResult MemoryMatchesFlash() {
    if (Image() == machine_->RegionInUse()) return ::testing::AssertionSuccess();
    const Bytes memory = Image();
    const Bytes flash = machine_->RegionInUse();
    std::size_t at = 0;
    while (memory[at] == flash[at]) ++at;
    return ::testing::AssertionFailure() << "memory differs from flash first at offset " << at
                                         << ": 0x" << std::hex << int{memory[at]} << " vs 0x"
                                         << int{flash[at]};
  }

  static FlashStoreAccess& Flash() { return gMaintenance.FlashStore; }
  static const StoreAccessOps* Ops() { return &gMaintenance.FlashStore.Ops; }
  host::NorFlash& Part() { return machine_->Flash(); }
  std::size_t Reports(EFI_STATUS_CODE_TYPE type, EFI_STATUS_CODE_VALUE value) {
    return machine_->Platform().StatusCodes().Count(type, value);
  }

  std::unique_ptr<FlashBackedStore> machine_;
};

}  // namespace nvtest
