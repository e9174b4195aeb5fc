// Power cut at every programmed byte and inside every erase of an applied
// UpdateFromImage and of a MoveStore. After each cut the machine boots on what
// flash holds: the main store is the old or the new one as a whole, and the
// essential variables are there either way.
#include <map>
#include <utility>

#include "host/flash/power_cut_sweep.h"
#include "tests/variable_smm/nvram_update_fixture.h"
#include "uefi/guids.h"

namespace nvtest {
namespace {

using Contents = std::map<std::pair<std::u16string, std::string>, Bytes>;

class NvramUpdateCutTest : public NvramUpdateTest {
 protected:
  // Every variable the booted driver shows, with its value.
  Contents Read() {
    std::vector<host::VariableClient::Listed> listed;
    EXPECT_EQ(Client().List(&listed), EFI_SUCCESS);
    Contents seen;
    for (const auto& variable : listed) {
      const std::string guid(reinterpret_cast<const char*>(&variable.Guid), sizeof(EFI_GUID));
      seen[{variable.Name, guid}] = Get(variable.Name, variable.Guid).value_or(Bytes{});
    }
    return seen;
  }

  // Sweeps `operation` from the state Make() left, rebooting on `options`
  // after each cut; every outcome must read as `old` or `updated`.
  void Sweep(const std::function<void()>& operation, const host::BootOptions& options,
             const Contents& old, const Contents& updated) {
    const host::BootOptions start = Machine().Options();
    std::uint64_t matched = 0;
    const host::PowerCutSweepSize size = host::SweepPowerCuts(
        Flash(), [&] { Reboot(start); }, operation,
        [&](const host::PowerCutPoint&) {
          Reboot(options);
          const Contents seen = Read();
          EXPECT_TRUE(seen == old || seen == updated);
          matched += seen == old || seen == updated ? 1 : 0;
          ExpectEssentialsOfOldStore();
          Flash().ClearViolations();
        });
    EXPECT_GT(size.ProgrammedBytes, 0u);
    EXPECT_EQ(matched, size.ProgrammedBytes + size.Erases);
    RecordProperty("cuts", static_cast<int>(size.ProgrammedBytes + size.Erases));
  }
};

TEST_F(NvramUpdateCutTest, AppliedUpdateFromImageLeavesTheOldOrTheNewStore) {
  Make();
  const host::BootOptions options = Machine().Options();
  const Contents old = Read();
  const auto operation = [&] {
    Bytes image = NewAreaImage(kUpdateRegionSize);
    (void)Update().UpdateFromImage(&Update(), image.data(), image.size(), 1);
  };
  const std::vector<UINT8> start = Flash().Snapshot();
  operation();
  Reboot(options);
  const Contents updated = Read();
  ASSERT_NE(updated, old);
  Flash().Restore(start);
  Reboot(options);
  Sweep(operation, options, old, updated);
}

// The platform's hand-off block still names the old regions until a move has
// succeeded: booted on them, every cut leaves the old store whole. Booted on
// the new area, the store reads as it was laid down or as after the move.
TEST_F(NvramUpdateCutTest, MoveStoreLeavesTheOldStoreWholeAndTheNewAreaReadable) {
  Make();
  Flash().OverwriteFromOutside(SpareArea(), NewAreaImage(kUpdateRegionSize));
  const host::BootOptions options = Machine().Options();
  const Contents old = Read();
  const auto operation = [&] {
    (void)Update().MoveStore(&Update(), SpareArea(), 0, kUpdateRegionSize);
  };
  const std::vector<UINT8> start = Flash().Snapshot();
  operation();
  RebootOnArea(2 * kUpdateRegionSize, kUpdateRegionSize, false);
  const host::BootOptions onArea = Machine().Options();
  const Contents moved = Read();
  Flash().Restore(start);
  RebootOnArea(2 * kUpdateRegionSize, kUpdateRegionSize, false);
  const Contents laidDown = Read();
  Flash().Restore(start);
  Reboot(options);

  Sweep(operation, options, old, old);
  host::SweepPowerCuts(
      Flash(), [&] { Reboot(options); }, operation,
      [&](const host::PowerCutPoint&) {
        Reboot(onArea);
        const Contents seen = Read();
        // Each essential variable came over whole or not at all.
        for (const auto& [key, value] : seen) {
          EXPECT_EQ(moved.at(key), value);
        }
        for (const auto& [key, value] : laidDown) EXPECT_EQ(seen.at(key), value);
        Flash().ClearViolations();
      });
}

}  // namespace
}  // namespace nvtest
