// The window the two-region protocol leaves: the region a rewrite is about to
// fill still holds an older, superseded copy of the store, and the cut comes
// while that region is being erased. Superseding cleared one more bit (0x10)
// of the State byte than being in use; an interrupted erase sets cleared bits
// back to 1 in no particular order, so it can turn "superseded" back into "in
// use" (0x0F) or "valid, not committed here" (0x07) while the volume header is
// still intact. Boot then prefers that half-erased copy to the complete one.
// These tests lay down exactly such an erase result; they document the
// window, they do not close it.
#include <gtest/gtest.h>

#include <cstdio>

#include "maintenance/flash_store_access.h"
#include "maintenance/maintenance_state.h"
#include "tests/crash/cut_sweep.h"
#include "tests/crash/scenarios.h"

namespace crash {
namespace {

struct PartialErase {
  Layout RegionLayout;  // BackupInUse: the first region is refilled; PrimaryInUse: the second
  UINT8 StateLeft;      // the older copy's State byte (0xE0) with some bits erased back to 1
  bool HeaderTorn;      // one bit of the volume signature erased back too
  bool OlderCopyWins;
};

void PrintTo(const PartialErase& erase, std::ostream* os) {
  char text[64];
  std::snprintf(text, sizeof text, "%s, State left 0x%02X%s", LayoutName(erase.RegionLayout),
                erase.StateLeft, erase.HeaderTorn ? ", signature torn" : "");
  *os << text;
}

class SupersededRegionErase : public ::testing::TestWithParam<PartialErase> {};

TEST_P(SupersededRegionErase, CutInTheEraseShowsWindow) {
  const PartialErase& erase = GetParam();
  CrashRig rig(RewriteScenarios(erase.RegionLayout).front());
  // The cut hits the erase of the region being filled before it erased a bit...
  WriteWithCut(rig, {host::PowerCutTrigger::DuringErase, 1, host::CutDamage::NoBits, 1});
  const UINT64 refilled =
      erase.RegionLayout == Layout::BackupInUse ? rig.Machine().PrimaryRegion() : rig.Machine().BackupRegion();
  const UINT64 inUse =
      erase.RegionLayout == Layout::BackupInUse ? rig.Machine().BackupRegion() : rig.Machine().PrimaryRegion();
  ASSERT_EQ(kStateSuperseded, rig.Flash().Bytes(refilled + kStateByteOffset, 1)[0]);
  // ...and here is what it may have left: a few bits back to 1, the rest of
  // the older copy as it was.
  rig.Flash().OverwriteFromOutside(refilled + kStateByteOffset, Bytes{erase.StateLeft});
  if (erase.HeaderTorn) rig.Flash().OverwriteFromOutside(refilled + 0x29, Bytes{0x47});  // 'F' | 0x01

  const StoreModel actual = rig.BootAndRead("after the cut");
  if (erase.OlderCopyWins) {
    // Every change since the older copy is lost: values fall back, variables
    // deleted since come back, variables created since are gone.
    EXPECT_TRUE(actual == rig.OlderCopyModel()) << Describe(actual, rig.OldModel(), rig.NewModel());
    EXPECT_FALSE(actual == rig.OldModel());
    EXPECT_EQ(refilled, gMaintenance.FlashStore.CurrentRegion);
  } else {
    EXPECT_TRUE(actual == rig.OldModel()) << Describe(actual, rig.OldModel(), rig.NewModel());
    EXPECT_EQ(inUse, gMaintenance.FlashStore.CurrentRegion);
  }
  EXPECT_TRUE(rig.FollowWrite("following write", actual));
}

INSTANTIATE_TEST_SUITE_P(
    TwoRegions, SupersededRegionErase,
    ::testing::Values(
        // Refilling the first region: back to 0x0F it wins as the region listed first.
        PartialErase{Layout::BackupInUse, 0xF0, false, true},
        // 0x07 (bits 0x10 and 0x08 back) wins over a region in use wherever it is listed.
        PartialErase{Layout::BackupInUse, 0xF8, false, true},
        PartialErase{Layout::PrimaryInUse, 0xF8, false, true},
        // No window: 0x0F listed second loses the tie; 0x17 still says superseded;
        // 0x1B lacks DATA_VALID; a torn volume signature is no volume.
        PartialErase{Layout::PrimaryInUse, 0xF0, false, false},
        PartialErase{Layout::BackupInUse, 0xE8, false, false},
        PartialErase{Layout::BackupInUse, 0xE4, false, false},
        PartialErase{Layout::BackupInUse, 0xF0, true, false}),
    [](const auto& param) {
      char text[64];
      std::snprintf(text, sizeof text, "%s_State%02X%s", LayoutName(param.param.RegionLayout),
                    param.param.StateLeft, param.param.HeaderTorn ? "_HeaderTorn" : "");
      return std::string(text);
    });

}  // namespace
}  // namespace crash
