// FlashStoreAccess slots 0 to 3 and 6: bracketing, erasing and programming a
// range of the image and its flash region, the status codes they report, and
// moving the instance to virtual addresses.
#include <gtest/gtest.h>

#include "maintenance/flash_store_access.h"
#include "maintenance/status_codes.h"
#include "store/driver_flags.h"
#include "tests/support/flash_store_test.h"

namespace nvtest {
namespace {

// Erases and programs ranges of a booted store and checks that the flash region and its image in
// memory end up equal, also when the device fails partway. The fixture boots a one-region store,
// and its Erase and Write helpers take an offset that holds for image and region alike, with the
// write bracket opened and closed around a single operation. Tests that need a real erase put a
// pattern in the blocks first, since a range that already reads 0xFF is not sent to the device.
constexpr std::size_t kBlock = 4096;

class FlashRangeOpsTest : public FlashStoreTest {
 protected:
  void SetUp() override {
    Start(/*twoRegions=*/false);
    PutRegion(machine_->PrimaryRegion(), TaggedVolume(kStateInUse, 1));
    ASSERT_STATUS(EFI_SUCCESS, machine_->Boot());
    ASSERT_TRUE(MemoryMatchesFlash());
  }

  // Block 1 of the region holds a pattern, on flash and in memory alike.
  void FillBlockOne() {
    const Bytes pattern = Pattern(kBlock, 9);
    PutRegion(machine_->PrimaryRegion() + kBlock, pattern);
    // PutRegion changes flash alone. Without this copy the image would still read 0xFF here and an
    // erase would have nothing to do.
    std::memcpy(ImageBase() + kBlock, pattern.data(), kBlock);
    pattern_ = pattern;
  }
  Bytes FlashBlockOne() const {
    auto bytes = machine_->Flash().Bytes(machine_->PrimaryRegion() + kBlock, kBlock);
    return {bytes.begin(), bytes.end()};
  }
  // A refused BeginWrite returns at once, without EndWrite. Once open, the bracket is closed even
  // if the erase failed. The result of EndWrite is dropped, so a test of that result has to call
  // it directly.
  BOOLEAN Erase(std::size_t offset, std::size_t size) {
    if (!Ops()->BeginWrite(Ops(), ImageBase(), 0)) return 0;
    const BOOLEAN erased = Ops()->EraseRange(Ops(), ImageBase() + offset, size);
    (void)Ops()->EndWrite(Ops(), ImageBase(), 0);
    return erased;
  }
  BOOLEAN Write(std::size_t offset, const Bytes& data) {
    if (!Ops()->BeginWrite(Ops(), ImageBase(), 0)) return 0;
    const BOOLEAN written = Ops()->WriteRange(Ops(), ImageBase() + offset, data.size(), data.data());
    (void)Ops()->EndWrite(Ops(), ImageBase(), 0);
    return written;
  }

  Bytes pattern_;
};

TEST_F(FlashRangeOpsTest, ErasingErasedMemoryDoesNotTouchTheDevice) {
  Part().ResetCounters();
  // Run without BeginWrite: the ranges already read 0xFF in memory, so no device call is due,
  // aligned or not. Size 0 succeeds as well.
  for (const auto& [offset, size] : {std::pair<std::size_t, std::size_t>{kBlock, kBlock},
                                     {0x2123, 77}, {0x3001, 8}, {0x1000, 0}}) {
    SCOPED_TRACE(::testing::Message() << offset << " +" << size);
    EXPECT_TRUE(Ops()->EraseRange(Ops(), ImageBase() + offset, size));
  }
  EXPECT_EQ(Part().Counters(), host::FlashCounters{});
}

TEST_F(FlashRangeOpsTest, ErasingPartOfABlockKeepsTheRestOfIt) {
  struct Case {
    std::size_t Offset, Size;  // inside blocks 1 and 2
  };
  // Offsets count from the start of the image. The last case takes the final 96 bytes of block 1
  // and the first 100 of block 2, so the 4000 bytes before and the 3996 after must survive.
  const Case cases[] = {{kBlock + 100, 100},      // bytes 100..199 of one block
                        {kBlock, 10},             // at a block start: only bytes after it to keep
                        {2 * kBlock - 10, 10},    // at a block end: only bytes before it
                        {2 * kBlock - 96, 196}};  // across two blocks
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.Offset << " +" << c.Size);
    const Bytes pattern = Pattern(2 * kBlock, 9);
    PutRegion(machine_->PrimaryRegion() + kBlock, pattern);
    std::memcpy(ImageBase() + kBlock, pattern.data(), pattern.size());
    Part().ResetCounters();
    ASSERT_TRUE(Erase(c.Offset, c.Size));
    Bytes expected = pattern;
    std::fill_n(expected.begin() + (c.Offset - kBlock), c.Size, 0xFF);
    auto flash = Part().Bytes(machine_->PrimaryRegion() + kBlock, 2 * kBlock);
    EXPECT_EQ(Bytes(flash.begin(), flash.end()), expected);
    EXPECT_TRUE(MemoryMatchesFlash());
    // A range across two blocks still goes out as one device call.
    EXPECT_EQ(Part().Counters().EraseCalls, 1u);
  }
}

TEST_F(FlashRangeOpsTest, AnAlignedBlockNeedsNoScratchSlot) {
  FillBlockOne();
  // Three bits set leave no slot free. A whole block has no neighbours to save, so the erase must
  // work all the same. The global is cleared before the checks and does not leak into later tests.
  gStateBlock.ScratchSlotsTaken = 0x7;
  const bool erased = Erase(kBlock, kBlock);
  gStateBlock.ScratchSlotsTaken = 0;
  EXPECT_TRUE(erased);
  EXPECT_EQ(FlashBlockOne(), Bytes(kBlock, 0xFF));
  EXPECT_TRUE(MemoryMatchesFlash());
}

TEST_F(FlashRangeOpsTest, WithoutAScratchSlotAnUnalignedEraseFailsAndMemoryIsReRead) {
  FillBlockOne();
  ImageBase()[kBlock + 150] = 0x00;  // memory that no longer matches flash
  gStateBlock.ScratchSlotsTaken = 0x7;
  Part().ResetCounters();
  const bool erased = Erase(kBlock + 100, 100);
  gStateBlock.ScratchSlotsTaken = 0;
  EXPECT_FALSE(erased);
  // The erase gives up before it touches the device, because without a slot to save them, bytes 0
  // to 99 and 200 to 4095 would be lost. The wrong byte at 150 lies in the requested range, so
  // reading that range back puts it right.
  EXPECT_EQ(Part().Counters().EraseCalls, 0u);
  EXPECT_EQ(FlashBlockOne(), pattern_);
  EXPECT_TRUE(MemoryMatchesFlash());
}

// A part that fails the erase after it erased the block: the range in memory
// reads what flash holds, and the bytes around it are put back on flash.
TEST_F(FlashRangeOpsTest, AFailedEraseLeavesMemoryEqualToFlash) {
  FillBlockOne();
  Part().ArmFault(host::FlashOperation::Erase, {1, false, 1});
  EXPECT_FALSE(Erase(kBlock + 100, 100));
  EXPECT_TRUE(MemoryMatchesFlash());
  Bytes kept = pattern_;
  std::fill(kept.begin() + 100, kept.begin() + 200, 0xFF);
  EXPECT_EQ(FlashBlockOne(), kept);
}

TEST_F(FlashRangeOpsTest, AFailedWriteLeavesMemoryEqualToFlash) {
  const Bytes data = {0x10, 0x20, 0x30, 0x40, 0x50};
  Part().ArmFault(host::FlashOperation::Write, {1, false, 2});  // two bytes reach the medium
  EXPECT_FALSE(Write(0x2000, data));
  EXPECT_TRUE(MemoryMatchesFlash());
  EXPECT_EQ(Bytes(ImageBase() + 0x2000, ImageBase() + 0x2005),
            (Bytes{0x10, 0x20, 0xFF, 0xFF, 0xFF}));

  ASSERT_TRUE(Write(0x2100, data));
  EXPECT_TRUE(MemoryMatchesFlash());
  EXPECT_EQ(Bytes(ImageBase() + 0x2100, ImageBase() + 0x2105), data);
  EXPECT_TRUE(Ops()->WriteRange(Ops(), ImageBase() + 0x2200, 0, nullptr)) << "size 0";
}

TEST_F(FlashRangeOpsTest, BracketingFollowsTheDevice) {
  // The armed fault hits one call, so the retry passes and shows that the refusal came from the
  // device.
  Part().ArmFault(host::FlashOperation::EnableWrites, {});
  EXPECT_FALSE(Ops()->BeginWrite(Ops(), ImageBase(), 1));
  EXPECT_TRUE(Ops()->BeginWrite(Ops(), ImageBase(), 1));
  Part().ArmFault(host::FlashOperation::DisableWrites, {});
  EXPECT_FALSE(Ops()->EndWrite(Ops(), ImageBase(), 1));
  EXPECT_TRUE(Ops()->EndWrite(Ops(), ImageBase(), 1));
}

// Flash trouble is reported unless the OS runtime has begun; a failed erase
// is reported always.
TEST_F(FlashRangeOpsTest, FlashErrorReports) {
  struct Case {
    const char* What;
    host::FlashOperation Failing;
    bool AtRuntime;
    std::size_t Reported;
  };
  const Case cases[] = {
      {"EnableWrites", host::FlashOperation::EnableWrites, false, 1},
      {"EnableWrites at runtime", host::FlashOperation::EnableWrites, true, 0},
      {"Write", host::FlashOperation::Write, false, 1},
      {"Write at runtime", host::FlashOperation::Write, true, 0},
      {"Erase", host::FlashOperation::Erase, false, 1},
      {"Erase at runtime", host::FlashOperation::Erase, true, 1},
      {"DisableWrites", host::FlashOperation::DisableWrites, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    ASSERT_STATUS(EFI_SUCCESS, machine_->Boot());
    FillBlockOne();
    gDriverFlags.AtRuntime = c.AtRuntime ? 1 : 0;
    Part().ArmFault(c.Failing, {});
    // An aligned block keeps the writing back of neighbours out of the erase cases. The other
    // faults are all met inside Write: EnableWrites in BeginWrite, DisableWrites in EndWrite. The
    // last does not change what Write returns, so its result is not checked.
    if (c.Failing == host::FlashOperation::Erase) {
      EXPECT_FALSE(Erase(kBlock, kBlock));
    } else {
      (void)Write(0x2000, {0x00});
    }
    EXPECT_EQ(Reports(NVRAM_FLASH_ERROR_TYPE, NVRAM_FLASH_ERROR), c.Reported);
    // A failed DisableWrites can leave the part writable, which would carry over into the next
    // case.
    if (Part().WritesEnabled()) (void)Part().DisableWrites();
  }
}

TEST_F(FlashRangeOpsTest, RelocateConvertsEveryAddressItHolds) {
  for (const bool twoRegions : {false, true}) {
    SCOPED_TRACE(twoRegions ? "two regions" : "one region");
    // No volume is laid, so the boot creates an empty store and returns a warning; its status is
    // not checked.
    Start(twoRegions);
    (void)machine_->Boot();
    const FlashStoreAccess before = Flash();
    constexpr INTN kShift = 0x7000'0000;
    host::PointerConverter& converter = machine_->Platform().PointerConversion();
    converter.SetOffset(kShift);
    const std::size_t callsBefore = converter.Calls().size();
    // Image and flash move by different amounts, so FlashOffset can't stay as it was: it grows by
    // 0x70000000 - 0x10000 = 0x6FFF0000.
    UINT8* newImage = ImageBase() + 0x10000;

    ASSERT_STATUS(EFI_SUCCESS, Ops()->Relocate(Ops(), newImage));
    const FlashStoreAccess after = Flash();
    Flash() = before;  // the converted slots point nowhere in this process

    EXPECT_EQ(after.CurrentRegion, before.CurrentRegion + kShift);
    EXPECT_EQ(after.FlashOffset,
              static_cast<INT64>(after.CurrentRegion - reinterpret_cast<UINTN>(newImage)));
    // Zero means that there is no second region. Converting it would give 0x70000000, which looks
    // like a real address.
    EXPECT_EQ(after.AlternateRegion, twoRegions ? before.AlternateRegion + kShift : 0u);
    EXPECT_EQ(reinterpret_cast<UINTN>(after.Device),
              reinterpret_cast<UINTN>(before.Device) + kShift);
    // Reads Ops as nine adjacent slots of pointer size. A slot added there needs the 9 here and
    // the call counts below raised too.
    const auto* slotsBefore = reinterpret_cast<const UINTN*>(&before.Ops);
    const auto* slotsAfter = reinterpret_cast<const UINTN*>(&after.Ops);
    for (int slot = 0; slot < 9; ++slot) {
      EXPECT_EQ(slotsAfter[slot], slotsBefore[slot] + kShift) << "slot " << slot;
    }
    // The region first, the second region only when there is one.
    ASSERT_EQ(converter.Calls().size() - callsBefore, twoRegions ? 12u : 11u);
    EXPECT_EQ(converter.Calls()[callsBefore].Before, before.CurrentRegion);
  }
}

}  // namespace
}  // namespace nvtest
