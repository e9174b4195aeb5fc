/*
 * Runs a scenario's write once uncut to learn or check what it does, then repeats it from the same
 * starting bytes with one power cut per run. A run goes restore, reboot of the part, boot, arm,
 * write, reboot, check; arming after the boot keeps the boot's own flash work from triggering the
 * cut. The rig holds the flash and the last status, so sweeps on one rig must not overlap.
 */
#include "tests/crash/cut_sweep.h"

#include <cstdio>

#include "tests/support/store_fixture.h"

namespace crash {
namespace {

constexpr int kFailuresShown = 3;

// The uncut write succeeds and leaves the new state.
bool CheckUncut(CrashRig& rig) {
  // Needs the scenario already laid down, because the snapshot taken here is what flash is put
  // back to before any expectation can fail.
  host::NorFlash& flash = rig.Flash();
  const std::vector<UINT8> start = flash.Snapshot();
  flash.Reboot();
  rig.Boot();
  rig.Write();
  const EFI_STATUS status = rig.LastStatus();
  const StoreModel after = rig.BootAndRead("uncut");
  flash.Restore(start);
  flash.Reboot();
  EXPECT_EQ(nvtest::StatusText(EFI_SUCCESS), nvtest::StatusText(status)) << "uncut write";
  if (!(after == rig.NewModel())) {
    ADD_FAILURE() << "the uncut write does not leave the new state\n"
                  << Describe(after, rig.OldModel(), rig.NewModel());
    return false;
  }
  return status == EFI_SUCCESS;
}

}  // namespace

std::uint64_t ProgrammedBytesOf(CrashRig& rig) {
  rig.LayDown();
  rig.Boot();
  // Read after the boot, so bytes that the boot programs are left out of the difference.
  const std::uint64_t before = rig.Flash().Counters().BytesProgrammed;
  rig.Write();
  return rig.Flash().Counters().BytesProgrammed - before;
}

void WriteWithCut(CrashRig& rig, const host::PowerCutPlan& plan) {
  rig.LayDown();
  rig.Boot();
  rig.Flash().ArmPowerCut(plan);
  rig.Write();
  EXPECT_TRUE(rig.Flash().PowerCutHappened()) << DescribeCut(plan);
  rig.Flash().Reboot();
}

std::string DescribeCut(const host::PowerCutPlan& plan) {
  // The longest text has two 20-digit numbers and 35 other characters, 75 in all, which fits with
  // its terminator.
  char text[80];
  if (plan.Trigger == host::PowerCutTrigger::AfterProgrammedBytes) {
    std::snprintf(text, sizeof text, "cut after %llu programmed bytes (seed %llu)",
                  static_cast<unsigned long long>(plan.Count), static_cast<unsigned long long>(plan.Seed));
  } else {
    std::snprintf(text, sizeof text, "cut in erase %llu (seed %llu)",
                  static_cast<unsigned long long>(plan.Count), static_cast<unsigned long long>(plan.Seed));
  }
  return text;
}

SweepResult SweepScenario(CrashRig& rig, host::CutDamage damage, std::uint64_t seed) {
  SweepResult result{};
  rig.LayDown();
  if (!CheckUncut(rig)) return result;
  int failures = 0;
  result.Size = host::SweepPowerCuts(
      rig.Flash(), [&] { rig.Boot(); }, [&] { rig.Write(); },
      [&](const host::PowerCutPoint& point) {
        // The callback cannot stop the sweep, so after the third failure it skips the checks. Size
        // still covers the whole sweep, while Old and New stop growing.
        if (failures >= kFailuresShown) return;
        if (!rig.CheckAfterCut(DescribeCut(point.Plan), result.Counts)) ++failures;
      },
      seed, damage);
  return result;
}

SweepResult SweepErases(CrashRig& rig, host::CutDamage damage, std::uint64_t seed) {
  SweepResult result{};
  rig.LayDown();
  host::NorFlash& flash = rig.Flash();
  const std::vector<UINT8> start = flash.Snapshot();
  flash.Reboot();
  rig.Boot();
  const std::uint64_t before = flash.Counters().BlockEraseCalls;
  rig.Write();
  // The uncut run sets the loop's range: two erases give cuts at m = 1 and 2, with seeds seed + 1
  // and seed + 2.
  const std::uint64_t erases = flash.Counters().BlockEraseCalls - before;
  for (std::uint64_t m = 1; m <= erases; ++m) {
    flash.Restore(start);
    flash.Reboot();
    rig.Boot();
    const host::PowerCutPlan plan{host::PowerCutTrigger::DuringErase, m, damage, seed + m};
    flash.ArmPowerCut(plan);
    rig.Write();
    // Read before the reboot, so the answer does not depend on what a reboot resets.
    const bool happened = flash.PowerCutHappened();
    flash.Reboot();
    if (!happened) {
      ADD_FAILURE() << DescribeCut(plan) << ": the write no longer reaches that erase";
      break;
    }
    ++result.Size.Erases;
    // One failed check ends this sweep, but the break still reaches the restore below.
    if (!rig.CheckAfterCut(DescribeCut(plan), result.Counts)) break;
  }
  flash.Restore(start);
  flash.Reboot();
  return result;
}

// A repeated property key keeps its last value, so after several sweeps in one test only the
// printed lines show them all.
void ReportSweep(const std::string& label, const SweepResult& result) {
  std::printf("[ cut sweep ] %s: %llu byte cuts, %llu erase cuts; old state %llu, new state %llu\n",
              label.c_str(), static_cast<unsigned long long>(result.Size.ProgrammedBytes),
              static_cast<unsigned long long>(result.Size.Erases),
              static_cast<unsigned long long>(result.Counts.Old),
              static_cast<unsigned long long>(result.Counts.New));
  ::testing::Test::RecordProperty("byte_cuts", std::to_string(result.Size.ProgrammedBytes));
  ::testing::Test::RecordProperty("erase_cuts", std::to_string(result.Size.Erases));
  ::testing::Test::RecordProperty("old_state", std::to_string(result.Counts.Old));
  ::testing::Test::RecordProperty("new_state", std::to_string(result.Counts.New));
}

}  // namespace crash
