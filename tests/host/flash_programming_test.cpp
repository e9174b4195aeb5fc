// NOR semantics of the emulated part: programming only clears bits, erase
// works on whole 4 KiB blocks, and misuse is recorded as a violation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "host/flash/flash_gtest_checks.h"
#include "host/flash/nor_flash.h"

namespace host {
namespace {

// Drives one emulated part through programming, erasing and reading, and checks each outcome
// against four things: returned status, stored bytes, counters and the list of recorded
// violations. The fixture's helpers open the write window, do one operation and close it again, so
// a violation seen after them comes from the operation itself. Tests about the window or about bad
// ranges call the part directly. Violations and counters pile up within a test, so loops clear the
// list or compare differences.
constexpr UINT64 kBase = kDefaultFlashBase;
constexpr UINT64 kBlocks = 4;
constexpr UINT64 kPartSize = kBlocks * kFlashBlockSize;

class FlashProgramming : public ::testing::Test {
 protected:
  // Four blocks make 16384 bytes. GoogleTest builds a new fixture for each test, so every test
  // starts with an erased part and an empty violation list.
  NorFlash flash_{kPartSize};

  // A failed ASSERT here leaves only this helper, not the calling test. With 0x00 it works from
  // any earlier contents, because programming can always clear bits; another value lands unchanged
  // only where the old bits allow it.
  void ProgramAll(UINT8 value) {
    const std::vector<UINT8> bytes(kPartSize, value);
    ASSERT_EQ(flash_.EnableWrites(), EFI_SUCCESS);
    ASSERT_EQ(flash_.Write(kBase, kPartSize, bytes.data()), EFI_SUCCESS);
    ASSERT_EQ(flash_.DisableWrites(), EFI_SUCCESS);
  }
  // Returns the write's own status for the caller to judge and closes the window even when the
  // write failed. The window calls' statuses are dropped on purpose, since they are tested
  // elsewhere.
  EFI_STATUS Program(UINT64 address, std::vector<UINT8> bytes) {
    (void)flash_.EnableWrites();
    const EFI_STATUS status = flash_.Write(address, bytes.size(), bytes.data());
    (void)flash_.DisableWrites();
    return status;
  }
  // Passes address and size on unrounded, so widening to whole blocks is left to the part.
  EFI_STATUS EraseRange(UINT64 address, UINT64 size) {
    (void)flash_.EnableWrites();
    const EFI_STATUS status = flash_.Erase(address, size);
    (void)flash_.DisableWrites();
    return status;
  }
};

TEST_F(FlashProgramming, FreshPartReadsErased) {
  EXPECT_EQ(flash_.Base(), kBase);
  EXPECT_EQ(flash_.Size(), kPartSize);
  EXPECT_TRUE(std::all_of(flash_.Contents().begin(), flash_.Contents().end(),
                          [](UINT8 b) { return b == 0xFF; }));
  std::vector<UINT8> buffer(kPartSize, 0);
  ASSERT_EQ(flash_.Read(kBase, kPartSize, buffer.data()), EFI_SUCCESS);
  EXPECT_EQ(buffer, std::vector<UINT8>(kPartSize, 0xFF));
  EXPECT_FALSE(flash_.WritesEnabled());
}

// Result is Old AND New; SetsBits is true when New has a 1 where Old has a 0. For Old 0xF0 and New
// 0xF8, bit 0x08 would have to rise, so the byte stays 0xF0 and the row expects a violation.
struct ProgramCase {
  UINT8 Old;
  UINT8 New;
  UINT8 Result;
  bool SetsBits;
};

TEST_F(FlashProgramming, ProgramLeavesOldAndNewAndFlagsBitsThatWouldBeSet) {
  const ProgramCase cases[] = {
      {0xFF, 0x5A, 0x5A, false}, {0x0F, 0x0F, 0x0F, false}, {0x0F, 0x03, 0x03, false},
      {0xF0, 0xE0, 0xE0, false}, {0x00, 0x00, 0x00, false}, {0x0F, 0xF0, 0x00, true},
      {0x00, 0xFF, 0x00, true},  {0xA5, 0xFF, 0xA5, true},  {0xF0, 0xF8, 0xF0, true},
  };
  // Each row gets its own byte, so the address in a violation must be the current row's and not a
  // leftover.
  UINT64 address = kBase + 16;
  for (const ProgramCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << "old 0x" << int{c.Old} << " new 0x" << int{c.New});
    // Stores Old exactly, without going through the programming under test. Clearing the list next
    // drops what an earlier row recorded, or the count of one below would fail from the second
    // offending row on.
    flash_.OverwriteFromOutside(address, std::vector<UINT8>{c.Old});
    flash_.ClearViolations();
    // Success is expected even for rows that try to raise bits; only the violation list tells them
    // apart.
    ASSERT_EQ(Program(address, {c.New}), EFI_SUCCESS);
    EXPECT_EQ(flash_.Bytes(address, 1)[0], c.Result);
    if (c.SetsBits) {
      ASSERT_EQ(flash_.Violations().size(), 1u);
      // The last two fields hold the byte before the write and the byte asked for, not the result.
      EXPECT_EQ(flash_.Violations()[0],
                (FlashViolation{FlashViolationKind::ProgramSetsBits, FlashOperation::Write, address, 1,
                                c.Old, c.New}));
    } else {
      EXPECT_TRUE(NoFlashViolations(flash_));
    }
    ++address;
  }
}

TEST_F(FlashProgramming, EachByteThatWouldSetBitsIsRecordedAtItsAddress) {
  // Byte by byte: 0x00 stays, 0xFF takes 0x12, 0x0F asked to become 0x1F keeps 0x0F because bit
  // 0x10 cannot rise, and 0xFF stays. Only the third byte offends, so the address is the start
  // plus 2.
  flash_.OverwriteFromOutside(kBase + 100, std::vector<UINT8>{0x00, 0xFF, 0x0F, 0xFF});
  ASSERT_EQ(Program(kBase + 100, {0x00, 0x12, 0x1F, 0xFF}), EFI_SUCCESS);
  ASSERT_EQ(flash_.Violations().size(), 1u);
  EXPECT_EQ(flash_.Violations()[0].Address, kBase + 102);
  EXPECT_EQ(std::vector<UINT8>(flash_.Bytes(kBase + 100, 4).begin(), flash_.Bytes(kBase + 100, 4).end()),
            (std::vector<UINT8>{0x00, 0x12, 0x0F, 0xFF}));
}

// FirstBlock is Offset / 4096 and EndBlock is Offset + Size divided by 4096, rounded up. Offset
// 4095 with size 2 touches the last byte of block 0 and the first of block 1, giving [0, 2). Size
// 0 gives an empty range.
struct EraseCase {
  UINT64 Offset;
  UINT64 Size;
  UINT64 FirstBlock;  // blocks [FirstBlock, EndBlock) end up erased
  UINT64 EndBlock;
};

TEST_F(FlashProgramming, EraseSetsEveryTouchedBlockAndNothingElse) {
  const EraseCase cases[] = {
      {0, 4096, 0, 1},     {100, 100, 0, 1},  {4095, 2, 0, 2},          {4096, 8192, 1, 3},
      {8191, 1, 1, 2},     {8192, 1, 2, 3},   {12288, 4096, 3, 4},      {1, kPartSize - 1, 0, 4},
      {0, kPartSize, 0, 4}, {4096, 0, 0, 0},  {kPartSize, 0, 0, 0},
  };
  for (const EraseCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << "offset " << c.Offset << " size " << c.Size);
    // With every byte at 0x00 first, an erased block stands out from an untouched one, whatever
    // the previous row erased.
    ProgramAll(0x00);
    // The counter runs on across rows, so only the difference belongs to this one.
    const UINT64 blocksBefore = flash_.Counters().BlocksErased;
    ASSERT_EQ(EraseRange(kBase + c.Offset, c.Size), EFI_SUCCESS);
    for (UINT64 block = 0; block < kBlocks; ++block) {
      const UINT8 expected = (block >= c.FirstBlock && block < c.EndBlock) ? 0xFF : 0x00;
      const auto bytes = flash_.Bytes(kBase + block * kFlashBlockSize, kFlashBlockSize);
      EXPECT_TRUE(std::all_of(bytes.begin(), bytes.end(), [&](UINT8 b) { return b == expected; }))
          << "block " << block;
    }
    EXPECT_EQ(flash_.Counters().BlocksErased - blocksBefore, c.EndBlock - c.FirstBlock);
  }
  EXPECT_TRUE(NoFlashViolations(flash_));
}

// A range is valid when it starts no lower than the base and ends no higher than the part's end.
// An empty range just past the last byte therefore passes, while an empty one a byte below the
// base does not.
struct RangeCase {
  UINT64 Address;
  UINT64 Size;
  bool Valid;
};

TEST_F(FlashProgramming, RangesOutsideThePartAreRejectedWithoutEffect) {
  // In the wrapping row, kBase + 1 + UINT64_MAX comes round to kBase, so a check that only
  // compared the computed end would accept it.
  const RangeCase cases[] = {
      {kBase, kPartSize, true},
      {kBase + kPartSize - 1, 1, true},
      {kBase + kPartSize, 0, true},
      {kBase, 0, true},
      {kBase - 1, 1, false},
      {kBase - 1, 0, false},
      {kBase + kPartSize, 1, false},
      {kBase + kPartSize - 1, 2, false},
      {kBase + kPartSize + 1, 0, false},
      {kBase + 1, UINT64_MAX, false},  // wraps the address space
      {0, 16, false},
  };
  // Zeros differ from the erased part's 0xFF, so a rejected read that copied anything, or a
  // rejected write that programmed anything, would show in the comparisons at the end.
  std::vector<UINT8> buffer(kPartSize, 0x00);
  const std::vector<UINT8> before = flash_.Snapshot();
  // The window is open so that each rejected call records its range error alone, which keeps the
  // count at three.
  ASSERT_EQ(flash_.EnableWrites(), EFI_SUCCESS);
  for (const RangeCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << "address 0x" << c.Address << " size 0x" << c.Size);
    EXPECT_EQ(flash_.Contains(c.Address, c.Size), c.Valid);
    if (c.Valid) continue;  // the valid ones only check Contains; the buffer is too small for some
    flash_.ClearViolations();
    EXPECT_EQ(flash_.Read(c.Address, c.Size, buffer.data()), EFI_INVALID_PARAMETER);
    EXPECT_EQ(flash_.Write(c.Address, c.Size, buffer.data()), EFI_INVALID_PARAMETER);
    EXPECT_EQ(flash_.Erase(c.Address, c.Size), EFI_INVALID_PARAMETER);
    ASSERT_EQ(flash_.Violations().size(), 3u);
    for (const FlashViolation& v : flash_.Violations()) {
      EXPECT_EQ(v.Kind, FlashViolationKind::OutOfRange);
      // The range is recorded as requested, not clipped to the part.
      EXPECT_EQ(v.Address, c.Address);
      EXPECT_EQ(v.Size, c.Size);
    }
  }
  EXPECT_EQ(flash_.Snapshot(), before);
  EXPECT_EQ(buffer, std::vector<UINT8>(kPartSize, 0x00));
}

TEST_F(FlashProgramming, MissingBufferIsRejectedUnlessNothingIsTransferred) {
  ASSERT_EQ(flash_.EnableWrites(), EFI_SUCCESS);
  EXPECT_EQ(flash_.Read(kBase, 0, nullptr), EFI_SUCCESS);
  EXPECT_EQ(flash_.Write(kBase, 0, nullptr), EFI_SUCCESS);
  EXPECT_TRUE(NoFlashViolations(flash_));
  EXPECT_EQ(flash_.Read(kBase, 1, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(flash_.Write(kBase, 1, nullptr), EFI_INVALID_PARAMETER);
  ASSERT_EQ(flash_.Violations().size(), 2u);
  EXPECT_EQ(flash_.Violations()[0].Kind, FlashViolationKind::NullBuffer);
  EXPECT_EQ(flash_.Violations()[1].Kind, FlashViolationKind::NullBuffer);
}

TEST_F(FlashProgramming, WriteAndEraseOutsideTheWindowAreRecordedButPerformed) {
  const UINT8 zero = 0x00;
  // No window was opened. The call still succeeds and changes the byte, so the violation is the
  // only trace.
  EXPECT_EQ(flash_.Write(kBase + 5, 1, &zero), EFI_SUCCESS);
  EXPECT_EQ(flash_.Bytes(kBase + 5, 1)[0], 0x00);
  EXPECT_EQ(flash_.Erase(kBase, kFlashBlockSize), EFI_SUCCESS);
  EXPECT_EQ(flash_.Bytes(kBase + 5, 1)[0], 0xFF);
  ASSERT_EQ(flash_.Violations().size(), 2u);
  // The old and new fields are 0 for this kind, although the byte held 0xFF before the write.
  EXPECT_EQ(flash_.Violations()[0],
            (FlashViolation{FlashViolationKind::WriteWhileLocked, FlashOperation::Write, kBase + 5, 1, 0, 0}));
  EXPECT_EQ(flash_.Violations()[1], (FlashViolation{FlashViolationKind::EraseWhileLocked,
                                                    FlashOperation::Erase, kBase, kFlashBlockSize, 0, 0}));
}

TEST_F(FlashProgramming, WindowIsASwitchThatDoesNotNest) {
  const UINT8 zero = 0x00;
  ASSERT_EQ(flash_.EnableWrites(), EFI_SUCCESS);
  ASSERT_EQ(flash_.EnableWrites(), EFI_SUCCESS);
  EXPECT_TRUE(flash_.WritesEnabled());
  EXPECT_EQ(flash_.Write(kBase, 1, &zero), EFI_SUCCESS);
  EXPECT_TRUE(NoFlashViolations(flash_));
  // One close ends two opens.
  ASSERT_EQ(flash_.DisableWrites(), EFI_SUCCESS);
  EXPECT_TRUE(WriteWindowClosed(flash_));
  EXPECT_EQ(flash_.Write(kBase + 1, 1, &zero), EFI_SUCCESS);
  ASSERT_EQ(flash_.Violations().size(), 1u);
  EXPECT_EQ(flash_.Violations()[0].Kind, FlashViolationKind::WriteWhileLocked);
  // Closing a closed window is harmless: callers close it whatever happened.
  EXPECT_EQ(flash_.DisableWrites(), EFI_SUCCESS);
  EXPECT_EQ(flash_.Violations().size(), 1u);
}

TEST_F(FlashProgramming, OutsideAgentCanStoreAnyBitsUnseenByTheDevice) {
  ProgramAll(0x00);
  const FlashCounters counters = flash_.Counters();
  // Raises bits from 0x00, which programming could not do, in the last two bytes of the part.
  flash_.OverwriteFromOutside(kBase + kPartSize - 2, std::vector<UINT8>{0xFF, 0x81});
  EXPECT_EQ(flash_.Bytes(kBase + kPartSize - 2, 2)[0], 0xFF);
  EXPECT_EQ(flash_.Bytes(kBase + kPartSize - 2, 2)[1], 0x81);
  EXPECT_EQ(flash_.Counters(), counters);
  EXPECT_TRUE(NoFlashViolations(flash_));
  // The second byte would fall past the end. These host-side accessors throw instead of returning
  // a status.
  EXPECT_THROW(flash_.OverwriteFromOutside(kBase + kPartSize - 1, std::vector<UINT8>{1, 2}),
               std::out_of_range);
  EXPECT_THROW((void)flash_.Bytes(kBase - 1, 1), std::out_of_range);
}

TEST_F(FlashProgramming, RestoreBringsBackASnapshot) {
  ASSERT_EQ(Program(kBase + 10, {1, 2, 3}), EFI_SUCCESS);
  const std::vector<UINT8> snapshot = flash_.Snapshot();
  ASSERT_EQ(EraseRange(kBase, kPartSize), EFI_SUCCESS);
  flash_.Restore(snapshot);
  EXPECT_EQ(flash_.Snapshot(), snapshot);
  EXPECT_EQ(flash_.Bytes(kBase + 11, 1)[0], 2);
  EXPECT_THROW(flash_.Restore(std::vector<UINT8>(kPartSize - 1)), std::invalid_argument);
}

TEST(FlashGeometry, RejectsPartsThatAreNotWholeAlignedBlocks) {
  EXPECT_THROW(NorFlash(0), std::invalid_argument);
  EXPECT_THROW(NorFlash(4095), std::invalid_argument);
  EXPECT_THROW(NorFlash(4096 + 1), std::invalid_argument);
  // The base must lie on a block boundary as well.
  EXPECT_THROW(NorFlash(4096, kDefaultFlashBase + 512), std::invalid_argument);
  // This base is aligned and 4096 bytes below the top of the address space, so two blocks would
  // run over it, while the single block below fits exactly.
  EXPECT_THROW(NorFlash(8192, UINT64_MAX - 4095), std::invalid_argument);
  const NorFlash top(4096, UINT64_MAX - 4095);
  EXPECT_TRUE(top.Contains(UINT64_MAX, 1));
  EXPECT_FALSE(top.Contains(UINT64_MAX, 2));
  const NorFlash low(4096, 0);
  EXPECT_TRUE(low.Contains(0, 4096));
}

}  // namespace
}  // namespace host
