#include "tests/crash/crash_rig.h"

#include "host/flash/flash_gtest_checks.h"
#include "tests/support/store_fixture.h"

namespace crash {
namespace {

nvtest::FlashStoreOptions OptionsFor(Layout layout) {
  nvtest::FlashStoreOptions options;
  options.RegionSize = kRegionSize;
  options.TwoRegions = layout != Layout::OneRegion;
  options.SmramSize = UINTN{192} << 10;  // the image and three scratch slots, with room to spare
  return options;
}

}  // namespace

const char* LayoutName(Layout layout) {
  switch (layout) {
    case Layout::OneRegion: return "OneRegion";
    case Layout::PrimaryOnly: return "PrimaryOnly";
    case Layout::BackupInUse: return "BackupInUse";
    case Layout::PrimaryInUse: return "PrimaryInUse";
  }
  return "?";
}

std::string Describe(const StoreModel& actual, const StoreModel& old, const StoreModel& updated) {
  std::string text = " against the old state:\n";
  old.Describe(actual, text);
  text += " against the new state:\n";
  updated.Describe(actual, text);
  return text;
}

CrashRig::CrashRig(const Scenario& scenario, const nvimage::ExtendedHeader& ext)
    : scenario_(scenario),
      machine_(OptionsFor(scenario.RegionLayout)),
      store_(MakeSampleStore(scenario.StoreFill, kStateInUse, ext)),
      older_(MakeSampleStore(Fill::Older, kStateSuperseded, ext)),
      old_(store_.Model),
      new_(store_.Model) {
  Apply(scenario.Write, new_);
}

void CrashRig::LayDown() {
  host::NorFlash& flash = Flash();
  const Bytes erased(kRegionSize, 0xFF);
  const UINT64 primary = machine_.PrimaryRegion();
  const UINT64 backup = machine_.BackupRegion();
  switch (scenario_.RegionLayout) {
    case Layout::OneRegion:
      flash.OverwriteFromOutside(primary, store_.Image);
      break;
    case Layout::PrimaryOnly:
      flash.OverwriteFromOutside(primary, store_.Image);
      flash.OverwriteFromOutside(backup, erased);
      break;
    // The superseded image takes the primary region here, so a boot that simply preferred the
    // primary would read older_ and miss the expected state.
    case Layout::BackupInUse:
      flash.OverwriteFromOutside(primary, older_.Image);
      flash.OverwriteFromOutside(backup, store_.Image);
      break;
    case Layout::PrimaryInUse:
      flash.OverwriteFromOutside(primary, store_.Image);
      flash.OverwriteFromOutside(backup, older_.Image);
      break;
  }
}

void CrashRig::Boot() {
  const EFI_STATUS booted = machine_.Boot();
  // ASSERT_FALSE leaves only this method; a caller must check for a fatal failure itself before it
  // goes on to Write.
  ASSERT_FALSE(EFI_ERROR(booted)) << "boot before the write: " << nvtest::StatusText(booted);
}

void CrashRig::Write() { lastStatus_ = SetVariableDouble(scenario_.Write); }

::testing::AssertionResult CrashRig::MemoryMatchesFlash() {
  const VariableStore* store = machine_.Store();
  const std::vector<UINT8> flash = machine_.RegionInUse();
  std::size_t differing = 0;
  std::size_t first = 0;
  for (std::size_t i = 0; i < flash.size(); ++i) {
    // differing++ runs only for unequal bytes and yields the count before it, so first is set
    // once: differences at 5 and 9 give a count of 2 and first 5.
    if (store->Base[i] != flash[i] && differing++ == 0) first = i;
  }
  if (differing == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << differing << " byte(s) of the store image differ from the "
                                       << "region in use, the first at offset 0x" << std::hex << first;
}

StoreModel CrashRig::BootAndRead(const std::string& where) {
  const EFI_STATUS booted = machine_.Boot();
  EXPECT_FALSE(EFI_ERROR(booted)) << where << ": boot " << nvtest::StatusText(booted);
  std::string problems;
  StoreModel model = ReadStore(machine_.Store(), &problems);
  EXPECT_EQ("", problems) << where;
  return model;
}

bool CrashRig::CheckAfterCut(const std::string& where, Outcomes& outcomes) {
  if (!host::NoFlashViolations(Flash())) {
    ADD_FAILURE() << where << ": " << host::NoFlashViolations(Flash()).message();
    Flash().ClearViolations();
    return false;
  }
  const StoreModel actual = BootAndRead(where);
  const Match match = Compare(actual, old_, new_);
  // A cut may fall on either side of the point where the write takes effect, so both states pass;
  // a mixture of them does not.
  if (match == Match::Neither) {
    ADD_FAILURE() << where << ": the store holds neither the old nor the new state\n"
                  << Describe(actual, old_, new_);
    return false;
  }
  ++(match == Match::Old ? outcomes.Old : outcomes.New);
  return FollowWrite(where, match == Match::Old ? old_ : new_);
}

bool CrashRig::CheckAfterFault(const std::string& where, EFI_STATUS status) {
  const std::string what = where + " (write returned " + nvtest::StatusText(status) + ")";
  if (auto clean = host::NoFlashViolations(Flash()); !clean) {
    ADD_FAILURE() << what << ": " << clean.message();
    Flash().ClearViolations();
    return false;
  }
  // Compared before the reboot, because booting starts the driver afresh and the image the write
  // left in memory could no longer be checked.
  if (auto same = MemoryMatchesFlash(); !same) {
    ADD_FAILURE() << what << ": " << same.message();
    return false;
  }
  // EFI_ERROR is true for error codes only, so a warning status, like success, demands the new
  // state.
  const StoreModel& expected = EFI_ERROR(status) ? old_ : new_;
  const char* state = EFI_ERROR(status) ? "old" : "new";
  std::string problems;
  const StoreModel inMemory = ReadStore(machine_.Store(), &problems);
  if (!problems.empty() || !(inMemory == expected)) {
    std::string diff;
    expected.Describe(inMemory, diff);
    ADD_FAILURE() << what << ": in memory the store does not hold the " << state << " state\n"
                  << problems << diff;
    return false;
  }
  const StoreModel rebooted = BootAndRead(what);
  if (!(rebooted == expected)) {
    std::string diff;
    expected.Describe(rebooted, diff);
    ADD_FAILURE() << what << ": after a reboot the store does not hold the " << state << " state\n"
                  << diff;
    return false;
  }
  return FollowWrite(what, expected);
}

// expected is taken by value: Apply changes the copy, and old_ and new_ stay as they are for later
// cases.
bool CrashRig::FollowWrite(const std::string& where, StoreModel expected) {
  const EFI_STATUS status = SetVariableDouble(scenario_.Follow);
  if (status != EFI_SUCCESS) {
    ADD_FAILURE() << where << ": the following write gave " << nvtest::StatusText(status);
    return false;
  }
  Apply(scenario_.Follow, expected);
  // From here a failed check clears ok and goes on, so one run reports the memory, flash and
  // reboot results together.
  bool ok = true;
  std::string problems;
  const StoreModel inMemory = ReadStore(machine_.Store(), &problems);
  if (!problems.empty() || !(inMemory == expected)) {
    std::string diff;
    expected.Describe(inMemory, diff);
    ADD_FAILURE() << where << ": after the following write, in memory:\n" << problems << diff;
    ok = false;
  }
  if (auto same = MemoryMatchesFlash(); !same) {
    ADD_FAILURE() << where << ": after the following write: " << same.message();
    ok = false;
  }
  const StoreModel rebooted = BootAndRead(where + ", rebooted after the following write");
  if (!(rebooted == expected)) {
    std::string diff;
    expected.Describe(rebooted, diff);
    ADD_FAILURE() << where << ": after the following write and a reboot:\n" << diff;
    ok = false;
  }
  // Checked last, so that violations from the following write and from the reboot after it are
  // both caught.
  if (auto clean = host::NoFlashViolations(Flash()); !clean) {
    ADD_FAILURE() << where << ": " << clean.message();
    Flash().ClearViolations();
    ok = false;
  }
  return ok;
}

}  // namespace crash
