// The last two bytes of a two-region rewrite: the previous region's State
// (superseded) and then the new region's (committed). Programming clears only
// the bits it is asked to clear, so a cut in one of them leaves one of a few
// values; every one of them is laid down here and booted.
#include <gtest/gtest.h>

#include <cstdio>

#include "maintenance/flash_store_access.h"
#include "maintenance/maintenance_state.h"
#include "tests/crash/cut_sweep.h"
#include "tests/crash/scenarios.h"

namespace crash {
namespace {

enum class StateByte { Supersede, Commit };

struct StateCut {
  Layout RegionLayout;
  StateByte Byte;
  UINT8 Left;       // what the cut left in that State byte
  bool NewState;    // the store boots into the new state
};

void PrintTo(const StateCut& cut, std::ostream* os) {
  char text[64];
  std::snprintf(text, sizeof text, "%s, %s byte left 0x%02X", LayoutName(cut.RegionLayout),
                cut.Byte == StateByte::Supersede ? "supersede" : "commit", cut.Left);
  *os << text;
}

class RegionStateCut : public ::testing::TestWithParam<StateCut> {};

TEST_P(RegionStateCut, BootsIntoTheRegionThatIsCompleteAndPreferred) {
  const StateCut& cut = GetParam();
  CrashRig rig(RewriteScenarios(cut.RegionLayout).front());
  const std::uint64_t bytes = ProgrammedBytesOf(rig);
  // Where the store lived before the rewrite, and where it was rewritten to.
  const UINT64 previous = gMaintenance.FlashStore.AlternateRegion;
  const UINT64 rewritten = gMaintenance.FlashStore.CurrentRegion;
  ASSERT_NE(previous, rewritten);

  // Cut at that byte without programming any of it, then leave in it what a
  // partial program would have.
  const std::uint64_t at = cut.Byte == StateByte::Supersede ? bytes - 2 : bytes - 1;
  WriteWithCut(rig, {host::PowerCutTrigger::AfterProgrammedBytes, at, host::CutDamage::NoBits, 1});
  const UINT64 region = cut.Byte == StateByte::Supersede ? previous : rewritten;
  const UINT8 before = rig.Flash().Bytes(region + kStateByteOffset, 1)[0];
  ASSERT_EQ(cut.Byte == StateByte::Supersede ? kStateInUse : 0xFC, before);
  ASSERT_EQ(cut.Left & before, cut.Left) << "a cut only clears bits";
  rig.Flash().OverwriteFromOutside(region + kStateByteOffset, Bytes{cut.Left});

  const StoreModel after = rig.BootAndRead("after the cut");
  EXPECT_TRUE(after == (cut.NewState ? rig.NewModel() : rig.OldModel()))
      << Describe(after, rig.OldModel(), rig.NewModel());
  EXPECT_EQ(cut.NewState ? rewritten : previous, gMaintenance.FlashStore.CurrentRegion);
  EXPECT_TRUE(rig.FollowWrite("following write", cut.NewState ? rig.NewModel() : rig.OldModel()));
}

std::vector<StateCut> AllStateCuts() {
  std::vector<StateCut> cuts;
  for (Layout layout : {Layout::PrimaryOnly, Layout::BackupInUse}) {
    // Superseding clears 0x10 of 0xF0: either value leaves the previous region valid.
    cuts.push_back({layout, StateByte::Supersede, 0xF0, false});
    cuts.push_back({layout, StateByte::Supersede, 0xE0, false});
    // Committing clears 0x0C of 0xFC: 0x03 and 0x0B are not valid states, 0x07
    // is a valid region this system did not commit (taken over at boot), 0x0F
    // is the committed one.
    cuts.push_back({layout, StateByte::Commit, 0xFC, false});
    cuts.push_back({layout, StateByte::Commit, 0xF4, false});
    cuts.push_back({layout, StateByte::Commit, 0xF8, true});
    cuts.push_back({layout, StateByte::Commit, 0xF0, true});
  }
  return cuts;
}

INSTANTIATE_TEST_SUITE_P(TwoRegions, RegionStateCut, ::testing::ValuesIn(AllStateCuts()),
                         [](const auto& param) {
                           char text[64];
                           std::snprintf(text, sizeof text, "%s_%s_Left%02X",
                                         LayoutName(param.param.RegionLayout),
                                         param.param.Byte == StateByte::Supersede ? "Supersede" : "Commit",
                                         param.param.Left);
                           return std::string(text);
                         });

}  // namespace
}  // namespace crash
