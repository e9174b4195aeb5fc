// Power cut at every programmed byte and inside every erase of the boot that
// creates the store where flash holds none. Every cut leaves either no usable
// region (the next boot creates the store again) or the store just created:
// empty, with the complete headers, and keeping what is written next.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "host/flash/flash_gtest_checks.h"
#include "host/flash/power_cut_sweep.h"
#include "host/driver_state.h"
#include "maintenance/maintenance_state.h"
#include "store/nvram_guids.h"
#include "store/record_walk.h"
#include "tests/crash/cut_sweep.h"
#include "tests/support/flash_store_fixture.h"
#include "tests/support/store_contents.h"

namespace crash {
namespace {

using nvtest::StatusText;

constexpr UINT64 kRegionSize = 0x4000;
constexpr std::size_t kHeaders = nvtest::kVolumeHeaderSize;
constexpr std::size_t kStateAt = kHeaders - 1;
constexpr EFI_GUID kVendor = MakeGuid("2B7A4E51-90C3-4D6E-8F12-5A3C7E9B0D44");

struct Start {
  const char* Name;
  bool TwoRegions;
  bool Garbage;  // regions of bytes that are no volume, rather than erased
};

// What the boot after a cut found.
struct Found {
  std::uint64_t Recreated = 0;  // no usable region: created again
  std::uint64_t Taken = 0;      // the store the cut boot created
};

// The headers every region of a created store carries, but for the State byte.
Bytes ExpectedHeaders() {
  Bytes headers = nvtest::MakeVolumeImage(kRegionSize, NvramFileGuid);
  headers.resize(kStateAt);
  return headers;
}

bool CheckAfterCut(nvtest::FlashBackedStore& machine, const std::string& where, Found& found) {
  host::NorFlash& flash = machine.Flash();
  if (!host::NoFlashViolations(flash)) {
    ADD_FAILURE() << where << ": " << host::NoFlashViolations(flash).message();
    flash.ClearViolations();
    return false;
  }
  const EFI_STATUS status = machine.Boot();
  if (status == EFI_WARN_WRITE_FAILURE) {
    ++found.Recreated;
  } else if (status == EFI_SUCCESS || status == EFI_WARN_STALE_DATA) {
    ++found.Taken;  // a cut in the commit byte can leave the new region to be taken over
  } else {
    ADD_FAILURE() << where << ": boot " << StatusText(status);
    return false;
  }
  const VariableStore& store = *machine.Store();
  const Bytes region = machine.RegionInUse();
  bool ok = true;
  if (Bytes(region.begin(), region.begin() + kStateAt) != ExpectedHeaders() ||
      store.HeaderSize != kHeaders) {
    ADD_FAILURE() << where << ": the store in use lacks the complete headers";
    ok = false;
  }
  if (FirstActiveRecord(&store) != nullptr || store.FreeStart != store.Base + kHeaders) {
    ADD_FAILURE() << where << ": the created store is not empty";
    ok = false;
  }
  if (EFI_ERROR(nvtest::PutVariable(*machine.Store(), u"After", kVendor, {0x42})) ||
      EFI_ERROR(machine.Boot()) ||
      nvtest::ValueOf(*machine.Store(), u"After", kVendor) != Bytes{0x42}) {
    ADD_FAILURE() << where << ": the next write is not kept";
    ok = false;
  }
  return ok;
}

class StoreCreationCut : public ::testing::TestWithParam<Start> {
 protected:
  void TearDown() override { host::ResetDriverState(); }
};

TEST_P(StoreCreationCut, EveryCutLeavesNoStoreOrTheEmptyNewOne) {
  const Start& start = GetParam();
  nvtest::FlashStoreOptions options;
  options.RegionSize = kRegionSize;
  options.TwoRegions = start.TwoRegions;
  nvtest::FlashBackedStore machine(options);
  if (start.Garbage) {
    machine.Flash().OverwriteFromOutside(machine.PrimaryRegion(), nvtest::Pattern(kRegionSize, 5));
    if (start.TwoRegions) {
      machine.Flash().OverwriteFromOutside(machine.BackupRegion(), nvtest::Pattern(kRegionSize, 6));
    }
  }

  int failures = 0;
  Found found;
  const host::PowerCutSweepSize size = host::SweepPowerCuts(
      machine.Flash(), [] {},
      [&] {
        const EFI_STATUS status = machine.StartDriver();
        (void)status;  // whatever the cut made of it; the next boot is checked
      },
      [&](const host::PowerCutPoint& point) {
        if (failures >= 3) return;
        if (!CheckAfterCut(machine, DescribeCut(point.Plan), found)) ++failures;
      });
  std::printf("[ cut sweep ] %s: %llu byte cuts, %llu erase cuts; created again %llu, taken %llu\n",
              start.Name, static_cast<unsigned long long>(size.ProgrammedBytes),
              static_cast<unsigned long long>(size.Erases),
              static_cast<unsigned long long>(found.Recreated),
              static_cast<unsigned long long>(found.Taken));
  // Both headers, into each region, and the State bytes of the commit.
  const std::uint64_t regions = start.TwoRegions ? 2 : 1;
  EXPECT_EQ(size.ProgrammedBytes, regions * kHeaders + (start.TwoRegions ? 2 : 0));
  EXPECT_GE(size.Erases, regions);
  EXPECT_EQ(found.Recreated + found.Taken, size.ProgrammedBytes + size.Erases);
  // Until the first region's State byte is reached nothing is usable, however
  // much of its headers is programmed.
  EXPECT_GE(found.Recreated, kStateAt);
}

const Start kStarts[] = {
    {"OneRegionErased", false, false},
    {"OneRegionNoVolume", false, true},
    {"TwoRegionsErased", true, false},
    {"TwoRegionsNoVolume", true, true},
};

INSTANTIATE_TEST_SUITE_P(Creation, StoreCreationCut, ::testing::ValuesIn(kStarts),
                         [](const auto& param) { return std::string(param.param.Name); });

}  // namespace
}  // namespace crash
