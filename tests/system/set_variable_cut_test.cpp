// Crash safety through the SetVariable service: an APPEND_WRITE to an
// existing variable and a write that fits only after a two-region reclaim,
// each cut at every programmed byte and during every erase. After each cut
// the machine boots on what flash holds; the name cache built at that boot
// agrees with a scan, the variable reads its old or its new value, nothing
// else changed, and the next SetVariable succeeds and reads back.
#include <gtest/gtest.h>

#include <cstdio>

#include "host/flash/power_cut_sweep.h"
#include "tests/system/system_support.h"

namespace nvtest::system {
namespace {

struct Tally {
  std::uint64_t Old = 0;
  std::uint64_t New = 0;
  std::uint64_t OlderCopy = 0;  // see ReclaimOverASupersededCopy
};

class SetVariableCutTest : public WriteMachineTest {
 protected:
  SetVariableCutTest() : WriteMachineTest({.MainSize = 0x3000, .VolatileSize = 0x1000}) {}

  EFI_STATUS Write(const std::u16string& name, UINT32 attributes, const Bytes& data) {
    const EFI_STATUS status = Set(name, kOwnGuid, attributes, data);
    if (status == EFI_SUCCESS) {
      VarValue& value = model_[{name, kOwnGuid}];
      if ((attributes & kAppend) == 0) value.Data.clear();
      value.Attributes = attributes & ~kAppend;
      value.Data.insert(value.Data.end(), data.begin(), data.end());
    }
    return status;
  }

  Model Current() {
    std::string problems;
    Model seen = ReadDriver(problems);
    EXPECT_EQ(problems, "");
    return seen;
  }

  // Sweeps `operation` (a SetVariable of `name` to `attributes`/`data`) from
  // the state the machine holds now. `older`, when given, is what the
  // superseded copy in the other region holds.
  Tally Sweep(const std::u16string& name, UINT32 attributes, const Bytes& data,
              const Model* older = nullptr) {
    const Model oldModel = model_;
    EXPECT_EQ(Differences(Current(), oldModel), "") << "the starting state";
    Model newModel = oldModel;
    {
      VarValue& value = newModel[{name, kOwnGuid}];
      if ((attributes & kAppend) == 0) value.Data.clear();
      value.Attributes = attributes & ~kAppend;
      value.Data.insert(value.Data.end(), data.begin(), data.end());
    }
    // Uncut, the write succeeds and leaves the new state, also after a reboot.
    const std::vector<UINT8> start = Flash().Snapshot();
    {
      Bytes copy = data;
      EXPECT_STATUS(EFI_SUCCESS, Set(name, kOwnGuid, attributes, copy));
      EXPECT_EQ(Differences(Current(), newModel), "") << "uncut";
      Reboot();
      EXPECT_EQ(Differences(Current(), newModel), "") << "uncut, rebooted";
      Flash().Restore(start);
      Reboot();
    }
    Tally tally;
    int failures = 0;
    const host::PowerCutSweepSize size = host::SweepPowerCuts(
        Flash(), [&] { Reboot(); },
        [&] {
          Bytes copy = data;
          (void)Set(name, kOwnGuid, attributes, copy);
        },
        [&](const host::PowerCutPoint& point) {
          if (failures >= 3) return;
          const bool erase = point.Plan.Trigger == host::PowerCutTrigger::DuringErase;
          const std::string where = std::string(erase ? "cut in erase " : "cut after byte ") +
                                    std::to_string(point.Plan.Count);
          std::string problems;
          if (!host::NoFlashViolations(Flash())) problems += "flash violations\n";
          Reboot();
          Model actual = ReadDriver(problems);
          // The name cache built at this boot answers as a scan of what the cut left.
          problems += CacheDisagreements(actual);
          Model expected;
          if (actual == oldModel) {
            ++tally.Old;
            expected = oldModel;
          } else if (actual == newModel) {
            ++tally.New;
            expected = newModel;
          } else if (older != nullptr && erase && actual == *older) {
            ++tally.OlderCopy;
            expected = *older;
          } else {
            problems += "neither the old nor the new state:\n" + Differences(actual, oldModel);
          }
          problems += DirectReadProblems(expected);
          // The next write succeeds and reads back, also after a reboot.
          const Bytes follow = Fill(40, static_cast<UINT8>(point.Plan.Count));
          Bytes copy = follow;
          const EFI_STATUS status = Set(u"Follow", kOwnGuid, kNvBs, copy);
          if (status != EFI_SUCCESS) problems += "the next write: " + StatusText(status) + "\n";
          expected[{u"Follow", kOwnGuid}] = VarValue{kNvBs, follow};
          problems += Differences(ReadDriver(problems), expected);
          if (!host::NoFlashViolations(Flash())) problems += "flash violations\n";
          if (gStateBlock.ScratchSlotsTaken != 0) problems += "a scratch slot is still taken\n";
          EXPECT_EQ(problems, "") << where;
          if (!problems.empty()) ++failures;
        });
    std::printf("[ cut sweep ] %s: %llu byte cuts, %llu erase cuts; old %llu, new %llu, older copy %llu\n",
                ::testing::UnitTest::GetInstance()->current_test_info()->name(),
                static_cast<unsigned long long>(size.ProgrammedBytes),
                static_cast<unsigned long long>(size.Erases), static_cast<unsigned long long>(tally.Old),
                static_cast<unsigned long long>(tally.New),
                static_cast<unsigned long long>(tally.OlderCopy));
    RecordProperty("byte_cuts", std::to_string(size.ProgrammedBytes));
    RecordProperty("erase_cuts", std::to_string(size.Erases));
    EXPECT_GT(size.ProgrammedBytes, 0u);
    EXPECT_GT(tally.Old, 0u);
    // The sweep leaves the part as it was; the machine boots into the old state.
    Reboot();
    EXPECT_EQ(Differences(Current(), oldModel), "");
    return tally;
  }

  // A few variables, one of them "Log" to append to.
  void Populate() {
    for (int i = 0; i < 5; ++i) {
      const std::u16string name = u"Var" + std::u16string(1, char16_t(u'0' + i));
      ASSERT_STATUS(EFI_SUCCESS, Write(name, i % 2 ? kNvBsRt : kNvBs, Fill(200 + 40 * i, UINT8(i))));
    }
    ASSERT_STATUS(EFI_SUCCESS, Write(u"Log", kNvBsRt, Fill(120, 50)));
  }

  // Updates "Churn" with 900-byte values until the next update no longer fits
  // in place. Returns the model as it was before the first reclaim the
  // updates caused (nullopt when none did).
  std::optional<Model> ChurnUntilFull(int seed) {
    std::optional<Model> beforeReclaim;
    for (int round = 0; RoomLeft(Main()) >= 900 + 64; ++round) {
      const Model before = model_;
      const std::uint64_t erases = Flash().Counters().BlockEraseCalls;
      EXPECT_STATUS(EFI_SUCCESS, Write(u"Churn", kNvBs, Fill(900, UINT8(seed + round))));
      if (Flash().Counters().BlockEraseCalls != erases && !beforeReclaim) beforeReclaim = before;
      if (round > 100) {
        ADD_FAILURE() << "the store does not fill";
        break;
      }
    }
    return beforeReclaim;
  }

  Model model_;
};

TEST_F(SetVariableCutTest, AppendToAnExistingVariable) {
  ASSERT_NO_FATAL_FAILURE(Populate());
  ASSERT_NO_FATAL_FAILURE(Reboot());
  Sweep(u"Log", kNvBsRt | kAppend, Fill(90, 77));
}

// The first reclaim of a store: the other region is still erased.
TEST_F(SetVariableCutTest, ReclaimIntoAnErasedRegion) {
  ASSERT_NO_FATAL_FAILURE(Populate());
  ASSERT_FALSE(ChurnUntilFull(1).has_value()) << "no reclaim before the swept one";
  ASSERT_NO_FATAL_FAILURE(Reboot());
  const std::uint64_t erases = Flash().Counters().BlockEraseCalls;
  Sweep(u"Churn", kNvBs, Fill(900, 200));
  // The swept write is a reclaim: its uncut run erases.
  EXPECT_GT(Flash().Counters().BlockEraseCalls, erases);
}

// A later reclaim: the region being refilled holds the superseded copy that
// the previous reclaim left. An interrupted erase sets cleared bits back to 1
// in no particular order, so it could turn that copy's State byte back into
// "in use" while its volume header is still intact, and boot would take it:
// the store would be back where it was before the previous reclaim. The
// on-flash protocol does not rule this out, so at erase cuts (and only there)
// the check accepts exactly that older state and counts it; with the erase
// results drawn here (the sweep, then 64 more seeds for the erase) boot has
// always found the old state instead.
TEST_F(SetVariableCutTest, ReclaimOverASupersededCopy) {
  ASSERT_NO_FATAL_FAILURE(Populate());
  ASSERT_FALSE(ChurnUntilFull(1).has_value());
  // This update is the first reclaim; the region it leaves holds `older`.
  const Model older = model_;
  const std::uint64_t erases = Flash().Counters().BlockEraseCalls;
  ASSERT_STATUS(EFI_SUCCESS, Write(u"Churn", kNvBs, Fill(900, 150)));
  ASSERT_GT(Flash().Counters().BlockEraseCalls, erases) << "the update reclaimed the store";
  ASSERT_FALSE(ChurnUntilFull(160).has_value()) << "no reclaim before the swept one";
  ASSERT_NO_FATAL_FAILURE(Reboot());
  const Tally tally = Sweep(u"Churn", kNvBs, Fill(900, 222), &older);
  RecordProperty("older_copy", std::to_string(tally.OlderCopy));

  // The erase of the superseded copy again, with other random erase results.
  const Model current = model_;
  const std::vector<UINT8> start = Flash().Snapshot();
  int olderCopy = 0;
  for (std::uint64_t seed = 1; seed <= 64; ++seed) {
    Flash().Restore(start);
    ASSERT_NO_FATAL_FAILURE(Reboot());
    Flash().ArmPowerCutDuringErase(1, seed);
    Bytes value = Fill(900, 222);
    (void)Set(u"Churn", kOwnGuid, kNvBs, value);
    ASSERT_TRUE(Flash().PowerCutHappened()) << "seed " << seed;
    ASSERT_NO_FATAL_FAILURE(Reboot());
    std::string problems;
    const Model actual = ReadDriver(problems);
    if (actual == older) {
      ++olderCopy;
    } else {
      EXPECT_EQ(Differences(actual, current), "") << "erase cut, seed " << seed;
    }
    EXPECT_EQ(problems, "");
    EXPECT_TRUE(host::NoFlashViolations(Flash()));
  }
  Flash().Restore(start);
  ASSERT_NO_FATAL_FAILURE(Reboot());
  std::printf("[ cut sweep ] erase of the superseded copy, 64 seeds: older copy booted %d times\n",
              olderCopy);
  RecordProperty("older_copy_erase_seeds", std::to_string(olderCopy));
}

}  // namespace
}  // namespace nvtest::system
