// Free space holding programmed bytes beyond the few that the store-clean
// test reads (bytes programmed from outside, or left by an interrupted
// erase): SetVariable compacts the store instead of programming a record over
// them, so the value it reports written is the value flash holds.
#include <algorithm>

#include "host/flash/flash_violation.h"
#include "tests/variable_smm/startup_fixture.h"

namespace nvtest {
namespace {

// The region whose bytes the main store image holds.
UINT64 LoadedRegion(host::BootedMachine& machine) {
  const VariableStore* main = gStateBlock.MainStore;
  for (const UINT64 region : {machine.PrimaryRegion(), machine.BackupRegion()}) {
    if (region == 0) continue;
    const auto bytes = machine.Flash().Bytes(region, main->Size);
    if (std::equal(bytes.begin(), bytes.end(), main->Base)) return region;
  }
  return 0;
}

TEST_F(StartUpTest, ARecordIsNeverProgrammedOverFreeSpaceThatIsNotErased) {
  struct Case {
    const char* What;
    bool TwoRegions;
    std::size_t Offset;  // of the programmed byte from where the next record goes
  };
  const Case cases[] = {
      {"two regions, in the new record's header", true, 8},
      {"two regions, in its data", true, 40},
      {"one region, in its data", false, 40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    host::BootOptions options;
    options.RegionSize = 0x10000;
    options.TwoRegions = c.TwoRegions;
    Make(options);
    BootOk();
    const std::size_t freeOffset =
        static_cast<std::size_t>(gStateBlock.MainStore->FreeStart - gStateBlock.MainStore->Base);
    const UINT64 region = LoadedRegion(Machine());
    ASSERT_NE(region, 0u);
    Machine().Flash().OverwriteFromOutside(region + freeOffset + c.Offset, Bytes{0x00});

    BootOk();
    const Bytes value(64, 0x5A);
    ASSERT_EQ(Client().Set(u"Written", kVendorGuid, kNvBsRtAttributes, value), EFI_SUCCESS);
    EXPECT_TRUE(Machine().Flash().Violations().empty())
        << host::DescribeViolations(Machine().Flash().Violations());
    BootOk();
    EXPECT_EQ(Get(u"Written", kVendorGuid), value) << "after a power cycle";
  }
}

}  // namespace
}  // namespace nvtest
