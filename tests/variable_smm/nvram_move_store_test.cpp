// MoveStore: the main store switched to a second NVRAM area of the flash part
// with the essential variables carried over, every region that is not a
// whole, erased-backed NVRAM image inside the flash range refused with
// nothing changed, and a failed load undone.
#include <cstring>

#include "maintenance/maintenance_state.h"
#include "store/nvram_guids.h"
#include "store/state_block.h"
#include "tests/variable_smm/nvram_update_fixture.h"
#include "uefi/guids.h"

namespace nvtest {
namespace {

void LayDown(host::NorFlash& flash, UINT64 address, const Bytes& bytes) {
  flash.OverwriteFromOutside(address, bytes);
}

TEST_F(NvramUpdateTest, MovesToTheOtherAreaCarryingTheEssentials) {
  struct Case {
    const char* What;
    bool Backup;
  };
  for (const Case c : {Case{"one region", false}, Case{"with a backup", true}}) {
    SCOPED_TRACE(c.What);
    Make();
    LayDown(Flash(), SpareArea(), NewAreaImage(kUpdateRegionSize));
    const Bytes oldRegions(Flash().Contents().begin(),
                           Flash().Contents().begin() + 2 * kUpdateRegionSize);
    const UINT64 backup = c.Backup ? SpareArea() + kUpdateRegionSize : 0;
    ASSERT_EQ(Update().MoveStore(&Update(), SpareArea(), backup, kUpdateRegionSize), EFI_SUCCESS);
    EXPECT_EQ(gMaintenance.FlashStore.CurrentRegion, SpareArea());
    EXPECT_EQ(gMaintenance.FlashStore.AlternateRegion, backup);
    ExpectEssentialsOfOldStore();
    EXPECT_EQ(Get(u"ConOut", EFI_GLOBAL_VARIABLE), kNewConOut) << "the new store's own wins";
    EXPECT_EQ(Get(u"NewOnly", kUpdateVendorGuid), kNewOnlyValue);
    EXPECT_EQ(Get(u"Plain", kUpdateVendorGuid), std::nullopt);
    EXPECT_TRUE(MirrorShowsMainStore());
    // Writes go to the new area; the old regions are no longer used.
    SetOk(u"Later", kUpdateVendorGuid, {1});
    EXPECT_TRUE(std::equal(oldRegions.begin(), oldRegions.end(), Flash().Contents().begin()));

    RebootOnArea(2 * kUpdateRegionSize, kUpdateRegionSize, c.Backup);
    ExpectEssentialsOfOldStore();
    EXPECT_EQ(Get(u"NewOnly", kUpdateVendorGuid), kNewOnlyValue);
    EXPECT_EQ(Get(u"Later", kUpdateVendorGuid), Bytes{1});
  }
}

TEST_F(NvramUpdateTest, MovingToALargerAreaGrowsTheImageAndTheScratchPool) {
  Make(2 * kUpdateRegionSize);
  LayDown(Flash(), SpareArea(), NewAreaImage(2 * kUpdateRegionSize));
  ASSERT_EQ(Update().MoveStore(&Update(), SpareArea(), 0, 2 * kUpdateRegionSize), EFI_SUCCESS);
  EXPECT_EQ(gStateBlock.MainStore->Size, 2 * kUpdateRegionSize);
  EXPECT_EQ(gStateBlock.ScratchPoolSize, 3 * 2 * kUpdateRegionSize);
  EXPECT_EQ(Machine().NonSmm().SyncFlags()[0], 1) << "copies of the old size are given up";
  ExpectEssentialsOfOldStore();
  EXPECT_EQ(Get(u"NewOnly", kUpdateVendorGuid), kNewOnlyValue);
  // The whole larger store is in use.
  SetOk(u"Large", kUpdateVendorGuid, Filler(0x9000, 3));
  EXPECT_EQ(Get(u"Large", kUpdateVendorGuid), Filler(0x9000, 3));
  RebootOnArea(2 * kUpdateRegionSize, 2 * kUpdateRegionSize, false);
  ExpectEssentialsOfOldStore();
  EXPECT_EQ(Get(u"Large", kUpdateVendorGuid), Filler(0x9000, 3));
}

// The defaults store is a view into the main store image: after a move into
// a larger, newly allocated image it reads the new area's defaults.
TEST_F(NvramUpdateTest, TheDefaultsStoreFollowsTheMovedImage) {
  Make(2 * kUpdateRegionSize, {}, VolumeWithDefault(kUpdateRegionSize, 1));
  ASSERT_EQ(Get(u"Dflt", kUpdateVendorGuid), Bytes{1});
  LayDown(Flash(), SpareArea(), VolumeWithDefault(2 * kUpdateRegionSize, 2));
  ASSERT_EQ(Update().MoveStore(&Update(), SpareArea(), 0, 2 * kUpdateRegionSize), EFI_SUCCESS);
  EXPECT_EQ(Get(u"Dflt", kUpdateVendorGuid), Bytes{2});
  ExpectEssentialsOfOldStore();
}

// Every case names regions or an area that must be refused; the whole flash
// part and the driver's main store stay as they were.
TEST_F(NvramUpdateTest, RefusesRegionsThatAreNotAWholeNvramAreaInTheFlashRange) {
  Make(3 * kUpdateRegionSize);
  const UINT64 base = Flash().Base();
  const UINT64 end = base + Flash().Size();
  const UINT64 area = SpareArea();
  const UINT64 r = kUpdateRegionSize;
  struct Case {
    const char* What;
    UINT64 Store;
    UINT64 Backup;
    UINT64 Size;
    EFI_STATUS Expected;
    std::function<void(Bytes& image)> Spoil;
  };
  const auto setFileSize = [](Bytes& image, UINT64 size) {
    for (int i = 0; i < 3; ++i) image[72 + 20 + i] = static_cast<std::uint8_t>(size >> (8 * i));
  };
  const std::vector<Case> cases = {
      {"size 0", area, 0, 0, EFI_INVALID_PARAMETER, nullptr},
      {"store below the flash range", base - r, 0, r, EFI_SECURITY_VIOLATION, nullptr},
      {"store running past the range by one byte", end - r + 1, 0, r, EFI_SECURITY_VIOLATION, nullptr},
      {"store address plus size wraps", ~UINT64{0} - 0xFFF, 0, r, EFI_SECURITY_VIOLATION, nullptr},
      {"size that wraps from the store", area, 0, ~UINT64{0} - area + 2, EFI_SECURITY_VIOLATION, nullptr},
      {"backup below the range", area, base - r, r, EFI_SECURITY_VIOLATION, nullptr},
      {"backup running past the range", area, end - r + 1, r, EFI_SECURITY_VIOLATION, nullptr},
      {"backup address plus size wraps", area, ~UINT64{0} - 0xFFF, r, EFI_SECURITY_VIOLATION, nullptr},
      {"backup overlapping the store", area, area + r / 2, r, EFI_SECURITY_VIOLATION, nullptr},
      {"backup not erased", area, area + r, r, EFI_SECURITY_VIOLATION,
       [](Bytes& image) { image[kUpdateRegionSize + 0x777] = 0x7F; }},
      {"size one byte short of the area", area, 0, r - 1, EFI_SECURITY_VIOLATION, nullptr},
      {"size one byte longer than the area", area, 0, r + 1, EFI_SECURITY_VIOLATION, nullptr},
      {"file size one byte short", area, 0, r, EFI_SECURITY_VIOLATION,
       [&](Bytes& image) { setFileSize(image, r - 72 - 1); }},
      {"file size one byte long", area, 0, r, EFI_SECURITY_VIOLATION,
       [&](Bytes& image) { setFileSize(image, r - 72 + 1); }},
      {"file of another type", area, 0, r, EFI_SECURITY_VIOLATION, [](Bytes& image) { image[72 + 18] = 2; }},
      {"file of another name", area, 0, r, EFI_SECURITY_VIOLATION, [](Bytes& image) { image[72] ^= 1; }},
      {"no volume", area, 0, r, EFI_SECURITY_VIOLATION, [](Bytes& image) { image[0x28] = 0; }},
      {"erased area", area, 0, r, EFI_SECURITY_VIOLATION,
       [](Bytes& image) { std::fill(image.begin(), image.end(), 0xFF); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    Bytes spare = NewAreaImage(kUpdateRegionSize);
    spare.resize(3 * kUpdateRegionSize, 0xFF);
    if (c.Spoil) c.Spoil(spare);
    LayDown(Flash(), area, spare);
    const UpdateServiceState before = State();
    EXPECT_EQ(Update().MoveStore(&Update(), c.Store, c.Backup, c.Size), c.Expected);
    EXPECT_EQ(State(), before);
  }
  // A backup address of 0 skips the erased-area check: the area behind the
  // store may hold anything.
  Bytes spare = NewAreaImage(kUpdateRegionSize);
  spare.resize(2 * kUpdateRegionSize, 0x00);
  LayDown(Flash(), area, spare);
  EXPECT_EQ(Update().MoveStore(&Update(), area, 0, r), EFI_SUCCESS);
}

TEST_F(NvramUpdateTest, WithoutAKnownFlashRangeNoRegionIsAccepted) {
  host::BootOptions options;
  options.DescribeFlashRange = false;
  Make(2 * kUpdateRegionSize, options);
  LayDown(Flash(), SpareArea(), NewAreaImage(kUpdateRegionSize));
  const UpdateServiceState before = State();
  EXPECT_EQ(Update().MoveStore(&Update(), SpareArea(), 0, kUpdateRegionSize), EFI_SECURITY_VIOLATION);
  EXPECT_EQ(State(), before);
}

TEST_F(NvramUpdateTest, AMemoryOnlyMainStoreCannotMove) {
  host::BootOptions options;
  options.ModeFlags = 0x08;  // NVRAM_MODE_MEMORY_ONLY
  Make(2 * kUpdateRegionSize, options);
  LayDown(Flash(), SpareArea(), NewAreaImage(kUpdateRegionSize));
  const Bytes flash = Flash().Snapshot();
  EXPECT_EQ(Update().MoveStore(&Update(), SpareArea(), 0, kUpdateRegionSize), EFI_UNSUPPORTED);
  EXPECT_EQ(Flash().Snapshot(), flash);
}

// The area passes every check but Load refuses it (its FvLength is not its
// size): the main store, its image and the flash access are as before the
// move, and it goes on taking writes into the old regions.
TEST_F(NvramUpdateTest, AFailedLoadLeavesTheMainStoreAsBeforeTheMove) {
  struct Case {
    const char* What;
    UINT64 Size;
  };
  for (const Case c : {Case{"same size", kUpdateRegionSize}, Case{"larger", 2 * kUpdateRegionSize},
                       Case{"smaller", kUpdateRegionSize / 2}}) {
    SCOPED_TRACE(c.What);
    Make(2 * kUpdateRegionSize);
    Bytes area = NewAreaImage(c.Size);
    const UINT64 wrongLength = c.Size + 0x1000;
    std::memcpy(&area[0x20], &wrongLength, sizeof(wrongLength));
    LayDown(Flash(), SpareArea(), area);
    const UpdateServiceState before = State();
    EXPECT_EQ(Update().MoveStore(&Update(), SpareArea(), 0, c.Size), EFI_INVALID_PARAMETER);
    UpdateServiceState after = State();
    EXPECT_EQ(after.ScratchPoolSize, std::max<UINT64>(before.ScratchPoolSize, 3 * c.Size))
        << "a grown scratch pool is kept";
    after.ScratchPoolSize = before.ScratchPoolSize;
    EXPECT_EQ(after, before);
    ExpectEssentialsOfOldStore();
    EXPECT_EQ(Get(u"Plain", kUpdateVendorGuid), (Bytes{5, 5}));
    SetOk(u"Later", kUpdateVendorGuid, {1});
    Reboot(Machine().Options());
    EXPECT_EQ(Get(u"Later", kUpdateVendorGuid), Bytes{1});
    EXPECT_EQ(Get(u"Plain", kUpdateVendorGuid), (Bytes{5, 5}));
  }
}

}  // namespace
}  // namespace nvtest
