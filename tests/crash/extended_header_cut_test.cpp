// Power cut at every programmed byte and every erase of the two-region rewrite
// of a store behind an extended volume header whose file State lies past the
// first 256 bytes of the region: every cut boots to the old or the new state
// with nothing lost, and the rewrite carries the headers as they were.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/crash/cut_sweep.h"
#include "tests/crash/scenarios.h"

namespace crash {
namespace {

struct HeaderSweep {
  const char* Header;
  nvimage::ExtendedHeader Ext;
  Scenario Rewrite;
};

std::string SweepLabel(const HeaderSweep& sweep) {
  return std::string(sweep.Header) + "_" + ScenarioLabel(sweep.Rewrite);
}

void PrintTo(const HeaderSweep& sweep, std::ostream* os) { *os << SweepLabel(sweep); }

// The largest header the header rule accepts (376 bytes, the State at 399)
// and one of 248 bytes (the State at 271); the rewrite from the first region
// into an erased second one, and from the second back into the first.
std::vector<HeaderSweep> Sweeps() {
  const std::pair<const char*, nvimage::ExtendedHeader> headers[] = {
      {"Header376", {212, 160}}, {"Header248", {0x78, 0x80}}};
  std::vector<HeaderSweep> all;
  for (const auto& [name, ext] : headers) {
    for (Layout layout : {Layout::PrimaryOnly, Layout::BackupInUse}) {
      all.push_back({name, ext, RewriteScenarios(layout).front()});
    }
  }
  return all;
}

class ExtendedHeaderCut : public ::testing::TestWithParam<HeaderSweep> {};

TEST_P(ExtendedHeaderCut, EveryCutLeavesOldOrNewStateAndTakesTheNextWrite) {
  CrashRig rig(GetParam().Rewrite, GetParam().Ext);
  const SweepResult result = SweepScenario(rig);
  ReportSweep(SweepLabel(GetParam()), result);
  EXPECT_GT(result.Size.ProgrammedBytes, 1000u) << "the records of a compacted store";
  EXPECT_GE(result.Size.Erases, 1u);
  EXPECT_EQ(result.Counts.Old + result.Counts.New, result.Size.ProgrammedBytes + result.Size.Erases);
  EXPECT_LE(result.Counts.New, 1u) << "only the commit of the new region leaves the new state";
}

TEST_P(ExtendedHeaderCut, TheRewriteCarriesTheHeaders) {
  const HeaderSweep& sweep = GetParam();
  CrashRig rig(sweep.Rewrite, sweep.Ext);
  rig.LayDown();
  rig.Boot();
  const UINT64 before = gMaintenance.FlashStore.CurrentRegion;
  rig.Write();
  ASSERT_EQ(rig.LastStatus(), EFI_SUCCESS);
  EXPECT_NE(gMaintenance.FlashStore.CurrentRegion, before) << "the store moved to the other region";
  const Bytes laid = MakeSampleStore(sweep.Rewrite.StoreFill, kStateInUse, sweep.Ext).Image;
  const std::size_t stateAt = nvimage::FileHeaderOffset(sweep.Ext) + 23;
  const std::vector<UINT8> inUse = rig.Machine().RegionInUse();
  EXPECT_TRUE(std::equal(laid.begin(), laid.begin() + stateAt + 1, inUse.begin()));
  const StoreModel after = rig.BootAndRead("after the rewrite");
  EXPECT_TRUE(after == rig.NewModel()) << Describe(after, rig.OldModel(), rig.NewModel());
}

INSTANTIATE_TEST_SUITE_P(TwoRegions, ExtendedHeaderCut, ::testing::ValuesIn(Sweeps()),
                         [](const auto& param) { return SweepLabel(param.param); });

}  // namespace
}  // namespace crash
