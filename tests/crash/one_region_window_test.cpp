// A store with one region has no second copy: a rewrite erases the region
// and fills it again in place. These tests show what survives when that is
// interrupted; they document the window, they do not close it.
#include <gtest/gtest.h>

#include <cstdio>

#include "tests/crash/cut_sweep.h"
#include "tests/crash/scenarios.h"
#include "uefi/guids.h"

namespace crash {
namespace {

constexpr std::uint64_t kHeaderBytes = nvtest::kVolumeHeaderSize;

// How many of `order`'s first variables `actual` holds with their values in
// `expected`; -1 when it holds anything else (a value of neither, or a
// variable out of order).
long SurvivingPrefix(const StoreModel& actual, const StoreModel& expected,
                     const std::vector<VariableName>& order) {
  std::size_t k = 0;
  while (k < order.size() && actual.Find(order[k].Name, order[k].Guid) != nullptr) {
    if (!(*actual.Find(order[k].Name, order[k].Guid) == *expected.Find(order[k].Name, order[k].Guid))) {
      return -1;
    }
    ++k;
  }
  return actual.Count() == k ? static_cast<long>(k) : -1;
}

// Power cut at every byte of the in-place rewrite that makes room for a
// larger value: the region's header is programmed first, then the compacted
// records one by one. A cut in the header leaves no store at all (an empty one
// is created at boot); a cut after it leaves exactly the records programmed
// before the cut. Every other variable, and the new value, is lost.
TEST(OneRegionRewrite, CutAtAnyByteShowsWindow) {
  CrashRig rig(RewriteScenarios(Layout::OneRegion).front());
  rig.LayDown();
  rig.Boot();
  rig.Write();
  ASSERT_EQ(EFI_SUCCESS, rig.LastStatus());
  const std::vector<VariableName> order = RecordOrder(rig.Machine().Store());
  ASSERT_EQ(rig.NewModel().Count(), order.size());

  std::uint64_t wholeStoreLost = 0;
  std::uint64_t partlyLost = 0;
  std::uint64_t nothingLost = 0;
  std::uint64_t startUpFails = 0;
  rig.LayDown();
  const host::PowerCutSweepSize size = host::SweepPowerCuts(
      rig.Flash(), [&] { rig.Boot(); }, [&] { rig.Write(); },
      [&](const host::PowerCutPoint& point) {
        const std::string where = DescribeCut(point.Plan);
        if (point.Plan.Trigger == host::PowerCutTrigger::DuringErase) {
          // Partly erased blocks: anything may follow (see CutInTheEraseShowsWindow).
          if (EFI_ERROR(rig.Machine().Boot())) {
            ++startUpFails;
            return;
          }
          const StoreModel actual = ReadStore(rig.Machine().Store());
          ++(actual.Count() == 0 ? wholeStoreLost : actual == rig.OldModel() ? nothingLost : partlyLost);
          return;
        }
        const StoreModel actual = rig.BootAndRead(where);
        const long k = SurvivingPrefix(actual, rig.NewModel(), order);
        ASSERT_GE(k, 0) << where << ": a value that is neither old nor new\n"
                        << Describe(actual, rig.OldModel(), rig.NewModel());
        if (point.Plan.Count < kHeaderBytes) {
          EXPECT_EQ(0, k) << where;
        }
        if (point.Plan.Count + 1 < size.ProgrammedBytes) {
          EXPECT_LT(static_cast<std::size_t>(k), order.size()) << where;
        }
        ++(k == 0 ? wholeStoreLost : static_cast<std::size_t>(k) < order.size() ? partlyLost : nothingLost);
        EXPECT_TRUE(rig.FollowWrite(where, actual));
      });
  std::printf("[ window ] one-region rewrite: %llu byte cuts, %llu erase cuts: whole store lost %llu, "
              "part lost %llu, nothing lost %llu, start-up fails %llu\n",
              static_cast<unsigned long long>(size.ProgrammedBytes),
              static_cast<unsigned long long>(size.Erases),
              static_cast<unsigned long long>(wholeStoreLost), static_cast<unsigned long long>(partlyLost),
              static_cast<unsigned long long>(nothingLost), static_cast<unsigned long long>(startUpFails));
  EXPECT_GE(wholeStoreLost, kHeaderBytes);
  EXPECT_GT(partlyLost, 0u);
}

// The erase of the only region, cut. An interrupted erase sets some of the
// cleared bits back to 1, block by block; what the next boot finds depends on
// which: each case below lays one such result down exactly.
enum class EraseLeft {
  Nothing,        // power failed as the erase started
  Everything,     // power failed as it ended
  OneLengthBit,   // one bit of the volume's FvLength back to 1, nothing else
  OneDataBit,     // one bit of a variable's data back to 1, nothing else
};

class OneRegionErase : public ::testing::TestWithParam<EraseLeft> {};

TEST_P(OneRegionErase, CutInTheEraseShowsWindow) {
  const EraseLeft left = GetParam();
  CrashRig rig(RewriteScenarios(Layout::OneRegion).front());
  const host::CutDamage damage = left == EraseLeft::Everything ? host::CutDamage::AllBits
                                                                 : host::CutDamage::NoBits;
  WriteWithCut(rig, {host::PowerCutTrigger::DuringErase, 1, damage, 1});
  const UINT64 region = rig.Machine().PrimaryRegion();
  const std::u16string victim = u"Boot0000";
  if (left == EraseLeft::OneLengthBit) {
    rig.Flash().OverwriteFromOutside(region + 0x20, Bytes{0x01});  // FvLength: 0x3000 becomes 0x3001
  }
  if (left == EraseLeft::OneDataBit) {
    // Boot0000 is the first record: header, GUID index, 9-byte name, then data.
    const UINT64 data = region + nvtest::kVolumeHeaderSize + 10 + 1 + 9;
    const UINT8 byte = rig.Flash().Bytes(data, 1)[0];
    ASSERT_NE(0xFF, byte);
    const UINT8 lowestZeroBit = static_cast<UINT8>(~byte & (byte + 1));
    rig.Flash().OverwriteFromOutside(data, Bytes{static_cast<UINT8>(byte | lowestZeroBit)});
  }

  const EFI_STATUS booted = rig.Machine().Boot();
  if (left == EraseLeft::OneLengthBit) {
    // The volume no longer has the store's length: Load fails, and with it
    // the driver's start-up, at every boot from now on.
    EXPECT_EQ(EFI_INVALID_PARAMETER, booted);
    return;
  }
  ASSERT_FALSE(EFI_ERROR(booted));
  const StoreModel actual = ReadStore(rig.Machine().Store());
  switch (left) {
    case EraseLeft::Nothing:
      EXPECT_TRUE(actual == rig.OldModel());
      break;
    case EraseLeft::Everything:
      EXPECT_EQ(0u, actual.Count()) << "the whole store is lost";
      break;
    default: {
      // The record still looks complete: the variable reads a value it never had.
      StoreModel corrupted = rig.OldModel();
      const VariableValue* read = actual.Find(victim, EFI_GLOBAL_VARIABLE);
      ASSERT_NE(nullptr, read);
      EXPECT_FALSE(*read == *rig.OldModel().Find(victim, EFI_GLOBAL_VARIABLE));
      corrupted.Set(victim, EFI_GLOBAL_VARIABLE, *read);
      EXPECT_TRUE(actual == corrupted) << "only that variable differs";
      break;
    }
  }
  EXPECT_TRUE(rig.FollowWrite("after the cut", actual));
}

INSTANTIATE_TEST_SUITE_P(OneRegionRewrite, OneRegionErase,
                         ::testing::Values(EraseLeft::Nothing, EraseLeft::Everything,
                                           EraseLeft::OneLengthBit, EraseLeft::OneDataBit),
                         [](const auto& param) {
                           switch (param.param) {
                             case EraseLeft::Nothing: return "NothingErased";
                             case EraseLeft::Everything: return "EverythingErased";
                             case EraseLeft::OneLengthBit: return "OneLengthBitErased";
                             case EraseLeft::OneDataBit: return "OneDataBitErased";
                           }
                           return "?";
                         });

// A part that stops programming for good while a one-region store is rewritten
// in place: the update's link write fails, the store is no longer clean, the
// reclaim erases the only region, and its header cannot be written back. The
// write reports EFI_DEVICE_ERROR truthfully, but every variable is gone.
TEST(OneRegionRewrite, PartThatStopsWritingShowsWindow) {
  const Scenario scenario = RecordWriteScenarios(Layout::OneRegion)[3];
  ASSERT_STREQ("UpdateRecordChain", scenario.Name);
  CrashRig rig(scenario);
  rig.LayDown();
  rig.Boot();
  const std::uint64_t before = rig.Flash().Counters().WriteCalls;
  rig.Write();
  const std::uint64_t linkWrite = rig.Flash().Counters().WriteCalls - before;  // the last one

  rig.LayDown();
  rig.Boot();
  const std::uint64_t erases = rig.Flash().Counters().BlockEraseCalls;
  rig.Flash().ArmFault(host::FlashOperation::Write, host::FlashFault{linkWrite, true, 0});
  rig.Write();
  rig.Flash().DisarmFaults();
  EXPECT_EQ(EFI_DEVICE_ERROR, rig.LastStatus());
  EXPECT_TRUE(rig.MemoryMatchesFlash());
  EXPECT_GT(rig.Flash().Counters().BlockEraseCalls, erases) << "the reclaim erased the region";
  const StoreModel actual = rig.BootAndRead("after the failure");
  EXPECT_EQ(0u, actual.Count()) << "every variable is lost";
  EXPECT_TRUE(rig.FollowWrite("once the part writes again", actual));
}

}  // namespace
}  // namespace crash
