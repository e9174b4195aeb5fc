// The k-th call of a flash operation failing, instead of a power cut, for
// every k the write reaches: once, and from the k-th call on.
#include <gtest/gtest.h>

#include <cstdio>

#include "tests/crash/cut_sweep.h"
#include "tests/crash/scenarios.h"

namespace crash {
namespace {

using host::FlashOperation;

std::uint64_t CallsOf(const host::FlashCounters& c, FlashOperation operation) {
  switch (operation) {
    case FlashOperation::Read: return c.ReadCalls;
    case FlashOperation::Write: return c.WriteCalls;
    case FlashOperation::Erase: return c.EraseCalls;
    case FlashOperation::EnableWrites: return c.EnableWritesCalls;
    case FlashOperation::DisableWrites: return c.DisableWritesCalls;
  }
  return 0;
}

// A call that fails once, and one that fails from then on. A one-region store
// that must be rewritten in place cannot survive a part that stops writing
// after the erase: that window is shown in one_region_window_test.cpp.
std::vector<bool> PersistenceModes(const Scenario& scenario) {
  if (scenario.RegionLayout == Layout::OneRegion) return {false};
  return {false, true};
}

class DeviceFault : public ::testing::TestWithParam<Scenario> {};

TEST_P(DeviceFault, EveryFailingCallIsReportedTruthfullyAndLeavesMemoryEqualToFlash) {
  CrashRig rig(GetParam());
  rig.LayDown();
  host::NorFlash& flash = rig.Flash();
  const std::vector<UINT8> start = flash.Snapshot();
  flash.Reboot();
  rig.Boot();
  const host::FlashCounters before = flash.Counters();
  rig.Write();
  const host::FlashCounters after = flash.Counters();
  ASSERT_EQ(EFI_SUCCESS, rig.LastStatus());

  std::string summary;
  for (FlashOperation operation : {FlashOperation::Write, FlashOperation::Erase,
                                   FlashOperation::EnableWrites, FlashOperation::Read}) {
    const std::uint64_t calls = CallsOf(after, operation) - CallsOf(before, operation);
    std::uint64_t failures = 0;
    std::uint64_t reportedErrors = 0;
    for (bool persistent : PersistenceModes(GetParam())) {
      for (std::uint64_t k = 1; k <= calls; ++k) {
        flash.Restore(start);
        flash.Reboot();
        rig.Boot();
        flash.ArmFault(operation, host::FlashFault{k, persistent, 0});
        rig.Write();
        flash.DisarmFaults();
        const EFI_STATUS status = rig.LastStatus();
        if (EFI_ERROR(status)) ++reportedErrors;
        const std::string where = std::string(host::FlashOperationName(operation)) + " call " +
                                  std::to_string(k) + (persistent ? " and every later one" : "") +
                                  " fails";
        if (!rig.CheckAfterFault(where, status) && ++failures >= 3) break;
      }
    }
    summary += " " + std::string(host::FlashOperationName(operation)) + " " + std::to_string(calls) +
               " calls (" + std::to_string(reportedErrors) + " runs reported an error);";
  }
  flash.Restore(start);
  flash.Reboot();
  std::printf("[ fault sweep ] %s:%s\n", ScenarioLabel(GetParam()).c_str(), summary.c_str());
}

// Every in-place write on two regions and on one; every rewrite from the first
// region into an erased second one; from a region into one that holds an older
// copy, the update (both ways) and the new variable.
std::vector<Scenario> AllWrites() {
  std::vector<Scenario> all;
  for (Layout layout : {Layout::PrimaryOnly, Layout::OneRegion}) {
    for (const Scenario& s : RecordWriteScenarios(layout)) all.push_back(s);
  }
  for (const Scenario& s : RewriteScenarios(Layout::PrimaryOnly)) all.push_back(s);
  const std::vector<Scenario> intoBackup = RewriteScenarios(Layout::BackupInUse);
  all.push_back(intoBackup[0]);
  all.push_back(intoBackup[1]);
  all.push_back(RewriteScenarios(Layout::PrimaryInUse)[0]);
  return all;
}

INSTANTIATE_TEST_SUITE_P(Writes, DeviceFault, ::testing::ValuesIn(AllWrites()),
                         [](const auto& param) { return ScenarioLabel(param.param); });

}  // namespace
}  // namespace crash
