// Power cut at every programmed byte and inside every erase of the two-region
// rewrite that a reclaim runs when a write fits only after compaction.
#include <gtest/gtest.h>

#include "tests/crash/cut_sweep.h"
#include "tests/crash/scenarios.h"

namespace crash {
namespace {

class RewriteCut : public ::testing::TestWithParam<Scenario> {};
class RewriteEraseCut : public ::testing::TestWithParam<Scenario> {};

TEST_P(RewriteCut, EveryCutLeavesOldOrNewStateAndTakesTheNextWrite) {
  CrashRig rig(GetParam());
  const SweepResult result = SweepScenario(rig);
  ReportSweep(ScenarioLabel(GetParam()), result);
  // The records of a compacted store, and at least the erase of the region
  // being filled.
  EXPECT_GT(result.Size.ProgrammedBytes, 1000u);
  EXPECT_GE(result.Size.Erases, 1u);
  EXPECT_EQ(result.Counts.Old + result.Counts.New, result.Size.ProgrammedBytes + result.Size.Erases);
  // Only a cut in the very last byte, the commit of the new region, can leave
  // the new state (every value it can leave: region_state_cut_test.cpp).
  EXPECT_LE(result.Counts.New, 1u);
}

// The erase of the region being filled, cut with each kind of damage: nothing
// erased yet, all of it erased, and partly erased blocks for several seeds.
// (A partial erase can also leave an older copy that reads as in use; none of
// these seeds does, and two_region_window_test.cpp lays that result down.)
TEST_P(RewriteEraseCut, EveryEraseCutLeavesOldState) {
  CrashRig rig(GetParam());
  struct Case {
    host::CutDamage Damage;
    std::uint64_t Seed;
  };
  std::vector<Case> cases = {{host::CutDamage::NoBits, 1}, {host::CutDamage::AllBits, 1}};
  for (std::uint64_t seed = 100; seed < 116; ++seed) cases.push_back({host::CutDamage::RandomBits, seed});
  for (const Case& c : cases) {
    const SweepResult result = SweepErases(rig, c.Damage, c.Seed);
    EXPECT_GE(result.Size.Erases, 1u);
    EXPECT_EQ(result.Counts.New, 0u) << "the new region cannot be complete while it is erased";
    EXPECT_EQ(result.Counts.Old, result.Size.Erases);
  }
}

// Every byte of every rewrite from the first region into an erased second
// one, and of the update into the first region when the store lives in the
// second (the region being filled is then the one listed first at boot).
std::vector<Scenario> ByteSweeps() {
  std::vector<Scenario> all = RewriteScenarios(Layout::PrimaryOnly);
  all.push_back(RewriteScenarios(Layout::BackupInUse).front());
  return all;
}

// The erases: also from each region into the other holding an older copy.
std::vector<Scenario> EraseSweeps() {
  std::vector<Scenario> all = RewriteScenarios(Layout::PrimaryOnly);
  for (Layout layout : {Layout::BackupInUse, Layout::PrimaryInUse}) {
    all.push_back(RewriteScenarios(layout).front());
  }
  return all;
}

INSTANTIATE_TEST_SUITE_P(TwoRegions, RewriteCut, ::testing::ValuesIn(ByteSweeps()),
                         [](const auto& param) { return ScenarioLabel(param.param); });
INSTANTIATE_TEST_SUITE_P(TwoRegions, RewriteEraseCut, ::testing::ValuesIn(EraseSweeps()),
                         [](const auto& param) { return ScenarioLabel(param.param); });

}  // namespace
}  // namespace crash
