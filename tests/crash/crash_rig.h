// One crash scenario on emulated flash: the sample store laid out in one or two
// regions, a write made through the SetVariable double, and the check that a
// rebooted store holds the old or the new state, takes a following write, and
// that flash saw no misuse.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "tests/crash/sample_store.h"
#include "tests/crash/set_variable_double.h"
#include "tests/support/flash_store_fixture.h"

namespace crash {

enum class Layout {
  OneRegion,     // the store's only region
  PrimaryOnly,   // two regions, the second erased
  BackupInUse,   // the store in the second region, an older superseded copy in the first
  PrimaryInUse,  // the store in the first region, an older superseded copy in the second
};
const char* LayoutName(Layout layout);

struct Scenario {
  const char* Name;
  Fill StoreFill;
  Layout RegionLayout;
  WriteRequest Write;   // the operation that is cut
  WriteRequest Follow;  // the write that must succeed afterwards
};

// Outcome counts of a sweep, for the report.
struct Outcomes {
  std::uint64_t Old = 0;
  std::uint64_t New = 0;
};

class CrashRig {
 public:
  // `ext`: the volume header of every region the scenario lays down (none by default).
  explicit CrashRig(const Scenario& scenario, const nvimage::ExtendedHeader& ext = {});

  nvtest::FlashBackedStore& Machine() { return machine_; }
  host::NorFlash& Flash() { return machine_.Flash(); }
  const StoreModel& OldModel() const { return old_; }
  const StoreModel& NewModel() const { return new_; }
  // What the older superseded copy of the BackupInUse and PrimaryInUse layouts holds.
  const StoreModel& OlderCopyModel() const { return older_.Model; }
  const Scenario& Current() const { return scenario_; }

  // Puts the scenario's initial bytes into flash (every region).
  void LayDown();

  // Boots on what flash holds (a sweep's preparation), then writes (the
  // operation a sweep cuts). The write's status is kept in LastStatus().
  void Boot();
  void Write();
  EFI_STATUS LastStatus() const { return lastStatus_; }

  // After a cut and a reboot of the part: boots, expects the old or the new
  // state, makes the following write and expects it everywhere. Counts the
  // outcome. Returns false (with a gtest failure) when anything is wrong.
  bool CheckAfterCut(const std::string& where, Outcomes& outcomes);

  // After the write ran with a failing device call and returned `status`:
  // memory equals flash, and the store holds the new state when the write
  // reported success and the old state when it reported an error, in memory
  // and after a reboot; then the following write succeeds.
  bool CheckAfterFault(const std::string& where, EFI_STATUS status);

  // The store image equals the flash region in use.
  ::testing::AssertionResult MemoryMatchesFlash();

  // Boots and reads the store; problems of the read are gtest failures.
  StoreModel BootAndRead(const std::string& where);

  // Makes the following write and expects `expected` with it applied, in
  // memory, on flash and after a reboot.
  bool FollowWrite(const std::string& where, StoreModel expected);

 private:

  Scenario scenario_;
  nvtest::FlashBackedStore machine_;
  SampleStore store_;
  SampleStore older_;
  StoreModel old_;
  StoreModel new_;
  EFI_STATUS lastStatus_ = EFI_SUCCESS;
};

std::string Describe(const StoreModel& actual, const StoreModel& old, const StoreModel& updated);

}  // namespace crash
