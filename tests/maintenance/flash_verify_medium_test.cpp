// FlashStoreAccess VerifyMedium: does flash still hold what the image believes?
#include <gtest/gtest.h>

#include <functional>

#include "tests/support/flash_store_test.h"

namespace nvtest {
namespace {

// Boots a store, changes either flash or the image without telling the store, and checks which
// status VerifyMedium returns and that it only reads. The boot is repeated before each change, so
// image and flash agree at first and the change alone explains the result. PutRegion alters flash
// only, leaving the image with what was loaded.
class FlashVerifyMediumTest : public FlashStoreTest {
 protected:
  // The primary region in use, the backup superseded, as after a rewrite.
  void Boot(bool twoRegions) {
    Start(twoRegions);
    PutRegion(machine_->PrimaryRegion(), TaggedVolume(kStateInUse, 'A'));
    if (twoRegions) PutRegion(machine_->BackupRegion(), TaggedVolume(kStateSuperseded, 'B'));
    ASSERT_STATUS(EFI_SUCCESS, machine_->Boot());
  }
  void SetStateFromOutside(UINT64 region, std::uint8_t state) {
    PutRegion(region + kStateOffset, Bytes{state});
  }
  UINT64 Primary() const { return machine_->PrimaryRegion(); }
  UINT64 Backup() const { return machine_->BackupRegion(); }
};

TEST_F(FlashVerifyMediumTest, Cases) {
  struct Case {
    const char* What;
    bool TwoRegions;
    std::function<void()> Change;
    EFI_STATUS Expected;
  };
  // The status tells where the trouble lies. EFI_INVALID_PARAMETER: the image itself is no store
  // with valid data. EFI_VOLUME_CORRUPTED: the current region can't be read or no longer holds a
  // store in use. EFI_MEDIA_CHANGED: either region shows State 0x07, which the next Load would
  // take. A backup also in use passes, because the primary wins that tie.
  const Case cases[] = {
      {"unchanged", true, [] {}, EFI_SUCCESS},
      {"unchanged, one region", false, [] {}, EFI_SUCCESS},
      {"backup now in use as well", true, [this] { SetStateFromOutside(Backup(), kStateInUse); },
       EFI_SUCCESS},
      {"current region re-stated 0x07 from outside", true,
       [this] { SetStateFromOutside(Primary(), kStateNotCommitted); }, EFI_MEDIA_CHANGED},
      {"one region re-stated 0x07 from outside", false,
       [this] { SetStateFromOutside(Primary(), kStateNotCommitted); }, EFI_MEDIA_CHANGED},
      {"backup re-programmed with a 0x07 volume", true,
       [this] { PutRegion(Backup(), TaggedVolume(kStateNotCommitted, 'C')); }, EFI_MEDIA_CHANGED},
      {"current region erased", true, [this] { EraseRegionFromOutside(Primary()); },
       EFI_VOLUME_CORRUPTED},
      {"one region erased", false, [this] { EraseRegionFromOutside(Primary()); },
       EFI_VOLUME_CORRUPTED},
      {"current region superseded from outside", true,
       [this] { SetStateFromOutside(Primary(), kStateSuperseded); }, EFI_VOLUME_CORRUPTED},
      {"current region no longer a volume", true,
       [this] { PutRegion(Primary() + 0x28, Bytes{0, 0, 0, 0}); }, EFI_VOLUME_CORRUPTED},
      {"flash cannot be read", true,
       [this] { Part().ArmFault(host::FlashOperation::Read, {1, true, 0}); }, EFI_VOLUME_CORRUPTED},
      {"image state without data valid", true, [this] { ImageBase()[kStateOffset] = kStateBeingFilled; },
       EFI_INVALID_PARAMETER},
      {"image no volume", true, [this] { ImageBase()[0x28] = 0; }, EFI_INVALID_PARAMETER},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    Boot(c.TwoRegions);
    c.Change();
    // Drops what the boot counted, so the sum below covers VerifyMedium alone.
    Part().ResetCounters();
    EXPECT_STATUS(c.Expected, Ops()->VerifyMedium(Ops(), ImageBase()));
    EXPECT_EQ(Part().Counters().WriteCalls + Part().Counters().EraseCalls, 0u) << "only reads";
    // Keeps the read fault from reaching the boot of the next case.
    Part().DisarmFaults();
  }
}

}  // namespace
}  // namespace nvtest
