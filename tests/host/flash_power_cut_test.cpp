// Power cuts: after a number of programmed bytes, or during an erase. What the
// interrupted byte or blocks hold is a seeded, reproducible mix of before and
// after; the part is dead until it is rebooted, and only its contents survive.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <stdexcept>
#include <vector>

#include "host/flash/flash_gtest_checks.h"
#include "host/flash/nor_flash.h"
#include "host/flash/power_cut_sweep.h"

namespace host {
namespace {

// Each test arms a cut by byte count or by erase number, runs writes and erases into it, and
// inspects what the part holds. From the cut on, programming, erasing and enabling writes fail
// until Reboot, which keeps the contents but drops any armed cut and closes the write window.
// Tests that loop therefore restore the contents, reboot, enable writes again and only then arm
// the next cut. The last two tests hand this cycle to SweepPowerCuts, which repeats an operation
// once for each point where it can be cut.
constexpr UINT64 kBase = kDefaultFlashBase;
constexpr UINT64 kPartSize = 4 * kFlashBlockSize;

// True when `after` holds no 1 that `before` did not hold and every 0 of
// `floor` (before AND what was asked for).
bool BetweenOldAndProgrammed(UINT8 before, UINT8 wanted, UINT8 after) {
  // For 0xF3 programmed with 0x12 the floor is 0x12. A result of 0x52 passes; 0x16 fails because
  // it gained a bit, and 0x10 fails because it lost one that the program keeps.
  const auto floor = static_cast<UINT8>(before & wanted);
  return (after & ~before) == 0 && (after & floor) == floor;
}

// The multiplier is odd, so values repeat only after 256 bytes. The first 0xFF comes at index 245,
// so in the short buffers used here a programmed byte always differs from an erased one.
std::vector<UINT8> Pattern(std::size_t size) {
  std::vector<UINT8> bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<UINT8>(0x96 ^ (i * 37));
  return bytes;
}

// Opens the write window once per test; a test that reboots the part has to open it again itself.
class FlashPowerCut : public ::testing::Test {
 protected:
  NorFlash flash_{kPartSize};
  void SetUp() override { ASSERT_EQ(flash_.EnableWrites(), EFI_SUCCESS); }
};

TEST_F(FlashPowerCut, CutAfterNBytesProgramsThemAndHitsTheNext) {
  const std::vector<UINT8> data = Pattern(10);
  const UINT64 at = kBase + 0x40;
  // Stops at 9 because a count of 10 would let the whole ten-byte write finish without a cut.
  for (const UINT64 n : {UINT64{0}, UINT64{1}, UINT64{5}, UINT64{9}}) {
    SCOPED_TRACE(::testing::Message() << "n = " << n);
    flash_.Restore(std::vector<UINT8>(kPartSize, 0xFF));
    // Revives the part after the previous round's cut; without it EnableWrites would fail.
    flash_.Reboot();
    ASSERT_EQ(flash_.EnableWrites(), EFI_SUCCESS);
    // Counters survive a reboot, so they are cleared for the exact count below.
    flash_.ResetCounters();
    flash_.ArmPowerCutAfterBytes(n, /*seed=*/n + 7);
    EXPECT_EQ(flash_.Write(at, data.size(), data.data()), EFI_DEVICE_ERROR);
    ASSERT_TRUE(flash_.PowerCutHappened());
    EXPECT_EQ(flash_.PowerCut()->Trigger, PowerCutTrigger::AfterProgrammedBytes);
    // The first n bytes are complete, so the byte hit is at offset n: with n = 5 that is the sixth
    // byte.
    EXPECT_EQ(flash_.PowerCut()->Address, at + n);
    EXPECT_EQ(flash_.Counters().BytesProgrammed, n);
    for (UINT64 i = 0; i < data.size(); ++i) {
      const UINT8 now = flash_.Bytes(at + i, 1)[0];
      if (i < n) {
        EXPECT_EQ(now, data[i]) << "byte " << i;
      } else if (i == n) {
        EXPECT_TRUE(BetweenOldAndProgrammed(0xFF, data[i], now)) << "byte " << i;
      } else {
        EXPECT_EQ(now, 0xFF) << "byte " << i;
      }
    }
  }
}

TEST_F(FlashPowerCut, CountContinuesAcrossCalls) {
  const std::vector<UINT8> data = Pattern(10);
  // The first write uses 10 of the 12 bytes and the second gets two more, so the cut falls on its
  // byte 2, at kBase + 102.
  flash_.ArmPowerCutAfterBytes(12, 1, CutDamage::NoBits);
  EXPECT_EQ(flash_.Write(kBase, data.size(), data.data()), EFI_SUCCESS);
  EXPECT_EQ(flash_.Erase(kBase + kFlashBlockSize, 1), EFI_SUCCESS);  // erases do not count
  EXPECT_EQ(flash_.Write(kBase + 100, data.size(), data.data()), EFI_DEVICE_ERROR);
  EXPECT_EQ(flash_.PowerCut()->Address, kBase + 102);
  EXPECT_EQ(flash_.Bytes(kBase + 101, 1)[0], data[1]);
  EXPECT_EQ(flash_.Bytes(kBase + 102, 1)[0], 0xFF);
}

TEST_F(FlashPowerCut, CutPastTheEndOfTheWorkNeverHappens) {
  const std::vector<UINT8> data = Pattern(10);
  // Ten bytes are allowed and ten are written. The cut waits for an eleventh, so it stays armed.
  flash_.ArmPowerCutAfterBytes(data.size());
  EXPECT_EQ(flash_.Write(kBase, data.size(), data.data()), EFI_SUCCESS);
  EXPECT_FALSE(flash_.PowerCutHappened());
  EXPECT_TRUE(flash_.PowerCutArmed());
  EXPECT_TRUE(std::equal(data.begin(), data.end(), flash_.Bytes(kBase, data.size()).begin()));
}

// Long writes are programmed a range at a time when no cut falls in them and
// no byte sets bits: the cut still lands on its own byte wherever it falls, in
// the first write or counted on from an earlier one, and a byte that would set
// bits before it is still recorded.
TEST_F(FlashPowerCut, CutLandsOnItsByteWhereverItFallsInALongWrite) {
  const std::vector<UINT8> first = Pattern(20);
  const UINT64 at = kBase + 0x203;  // not word aligned
  for (const bool setsBits : {false, true}) {
    std::vector<UINT8> second = Pattern(37);
    // Programming can't turn 0 into 1, so the byte keeps its 0x00 and the attempt is recorded as a
    // violation.
    if (setsBits) second[4] = 0xFF;  // programmed over 0x00 below
    for (const UINT64 earlier : {UINT64{0}, first.size()}) {
      for (UINT64 n = 0; n < second.size(); ++n) {
        SCOPED_TRACE(::testing::Message()
                     << "setsBits " << setsBits << ", earlier " << earlier << ", n = " << n);
        flash_.Restore(std::vector<UINT8>(kPartSize, 0xFF));
        // Has to follow Restore, which would put the byte back to 0xFF.
        if (setsBits) flash_.OverwriteFromOutside(at + 4, std::vector<UINT8>{0x00});
        flash_.Reboot();
        ASSERT_EQ(flash_.EnableWrites(), EFI_SUCCESS);
        flash_.ResetCounters();
        flash_.ClearViolations();
        // The count spans both writes: with earlier = 20 and n = 5 it is 25, of which the first
        // write uses 20, leaving the cut on byte 5 of the second.
        flash_.ArmPowerCutAfterBytes(earlier + n, n, CutDamage::NoBits);
        if (earlier != 0) {
          ASSERT_EQ(flash_.Write(kBase, first.size(), first.data()), EFI_SUCCESS);
        }
        EXPECT_EQ(flash_.Write(at, second.size(), second.data()), EFI_DEVICE_ERROR);
        ASSERT_TRUE(flash_.PowerCutHappened());
        EXPECT_EQ(flash_.PowerCut()->Address, at + n);
        EXPECT_EQ(flash_.Counters().BytesProgrammed, earlier + n);
        // The violation belongs to byte 4. A cut at n = 3 ends the write before reaching it, while
        // at n = 4 it is recorded even though the cut hits that very byte.
        EXPECT_EQ(flash_.Violations().size(), setsBits && n >= 4 ? 1u : 0u);
        for (UINT64 i = 0; i < second.size(); ++i) {
          // Byte 4 started as 0x00 and stays so whether or not the write got to it; the others are
          // programmed before n and still erased from n on.
          const UINT8 expected = setsBits && i == 4 ? 0x00 : (i < n ? second[i] : 0xFF);
          EXPECT_EQ(flash_.Bytes(at + i, 1)[0], expected) << "byte " << i;
        }
      }
    }
  }
}

TEST_F(FlashPowerCut, DeadPartChangesNothingButStillReads) {
  const std::vector<UINT8> data = Pattern(4);
  // With a count of 0 and all bits applied, the first byte is fully programmed although the write
  // reports failure.
  flash_.ArmPowerCutAfterBytes(0, 1, CutDamage::AllBits);
  ASSERT_EQ(flash_.Write(kBase, data.size(), data.data()), EFI_DEVICE_ERROR);
  const std::vector<UINT8> afterCut = flash_.Snapshot();
  EXPECT_EQ(afterCut[0], data[0]);

  EXPECT_EQ(flash_.Write(kBase + 8, data.size(), data.data()), EFI_DEVICE_ERROR);
  EXPECT_EQ(flash_.Erase(kBase, kPartSize), EFI_DEVICE_ERROR);
  EXPECT_EQ(flash_.EnableWrites(), EFI_DEVICE_ERROR);
  // Closing the window is the one control call that a dead part still accepts. The write after it
  // fails with the same device error as before.
  EXPECT_EQ(flash_.DisableWrites(), EFI_SUCCESS);
  EXPECT_EQ(flash_.Write(kBase + 8, data.size(), data.data()), EFI_DEVICE_ERROR);
  EXPECT_EQ(flash_.Snapshot(), afterCut);
  UINT8 byte = 0;
  EXPECT_EQ(flash_.Read(kBase, 1, &byte), EFI_SUCCESS);
  EXPECT_EQ(byte, data[0]);
  EXPECT_TRUE(NoFlashViolations(flash_)) << "a dead part records nothing";
}

TEST_F(FlashPowerCut, InterruptedByteIsABitSubsetOfTheProgram) {
  const UINT8 old = 0xF3;
  const UINT8 wanted = 0x12;  // would clear 0xE1: four bits
  std::set<UINT8> seen;
  // Four clearable bits allow 16 results, so 200 seeds give ample room for the untouched, complete
  // and partial ones.
  for (UINT64 seed = 0; seed < 200; ++seed) {
    // Set from outside because programming could not bring back bits cleared in the previous
    // round.
    flash_.OverwriteFromOutside(kBase, std::vector<UINT8>{old});
    flash_.Reboot();
    ASSERT_EQ(flash_.EnableWrites(), EFI_SUCCESS);
    flash_.ArmPowerCutAfterBytes(0, seed);
    ASSERT_EQ(flash_.Write(kBase, 1, &wanted), EFI_DEVICE_ERROR);
    const UINT8 now = flash_.Bytes(kBase, 1)[0];
    ASSERT_TRUE(BetweenOldAndProgrammed(old, wanted, now)) << "seed " << seed << " gave " << int{now};
    seen.insert(now);
  }
  // Over many seeds: untouched, complete and partial outcomes all occur.
  EXPECT_TRUE(seen.count(old));
  EXPECT_TRUE(seen.count(static_cast<UINT8>(old & wanted)));
  // The untouched and complete values account for two, so a third proves that a partial result
  // occurred.
  EXPECT_GT(seen.size(), 2u);
}

TEST_F(FlashPowerCut, FixedDamageLeavesTheByteUntouchedOrComplete) {
  const UINT8 wanted = 0x0F;
  flash_.ArmPowerCutAfterBytes(0, 1, CutDamage::NoBits);
  ASSERT_EQ(flash_.Write(kBase, 1, &wanted), EFI_DEVICE_ERROR);
  EXPECT_EQ(flash_.Bytes(kBase, 1)[0], 0xFF);
  // The byte is still 0xFF after the first cut, so the second cut also starts from an erased byte.
  flash_.Reboot();
  ASSERT_EQ(flash_.EnableWrites(), EFI_SUCCESS);
  flash_.ArmPowerCutAfterBytes(0, 1, CutDamage::AllBits);
  ASSERT_EQ(flash_.Write(kBase, 1, &wanted), EFI_DEVICE_ERROR);
  EXPECT_EQ(flash_.Bytes(kBase, 1)[0], 0x0F);
}

TEST_F(FlashPowerCut, CutDuringEraseLeavesTheBlocksPartlyErased) {
  const std::vector<UINT8> programmed = Pattern(kPartSize);
  std::size_t partialBlocks = 0;
  for (UINT64 seed = 1; seed <= 8; ++seed) {
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    flash_.Restore(programmed);
    flash_.Reboot();
    ASSERT_EQ(flash_.EnableWrites(), EFI_SUCCESS);
    flash_.ResetCounters();
    // The count is the number of the erase to interrupt, so the first one below goes through and
    // the second is cut.
    flash_.ArmPowerCutDuringErase(2, seed);
    ASSERT_EQ(flash_.Erase(kBase, kFlashBlockSize), EFI_SUCCESS);  // the first erase completes
    // The second touches blocks 1 and 2.
    ASSERT_EQ(flash_.Erase(kBase + kFlashBlockSize + 1, kFlashBlockSize), EFI_DEVICE_ERROR);
    ASSERT_TRUE(flash_.PowerCutHappened());
    EXPECT_EQ(flash_.PowerCut()->Trigger, PowerCutTrigger::DuringErase);
    EXPECT_EQ(flash_.PowerCut()->Address, kBase + kFlashBlockSize);
    // The cut reports the whole range of touched blocks, not just the bytes that the erase was
    // asked for.
    EXPECT_EQ(flash_.PowerCut()->Size, 2 * kFlashBlockSize);
    EXPECT_EQ(flash_.Counters().BlocksErased, 1u) << "partly erased blocks are not counted";

    const auto now = flash_.Contents();
    for (UINT64 i = kFlashBlockSize; i < 3 * kFlashBlockSize; ++i) {
      // Erasing only raises bits, so each 1 of the old contents must still be there, however far
      // the erase got.
      ASSERT_EQ(now[i] & programmed[i], programmed[i]) << "a 1 went to 0 at offset " << i;
    }
    EXPECT_TRUE(std::equal(now.begin() + 3 * kFlashBlockSize, now.end(),
                           programmed.begin() + 3 * kFlashBlockSize))
        << "a block the erase did not touch changed";
    for (UINT64 block = 1; block < 3; ++block) {
      const auto first = now.begin() + static_cast<std::ptrdiff_t>(block * kFlashBlockSize);
      const auto last = first + kFlashBlockSize;
      const bool someFlipped = !std::equal(first, last, programmed.begin() + (first - now.begin()));
      const bool someLeft = std::any_of(first, last, [](UINT8 b) { return b != 0xFF; });
      // A block counts as partial only if something changed and something is not yet 0xFF. An
      // untouched block fails the first condition and a fully erased one the second.
      if (someFlipped && someLeft) ++partialBlocks;
    }
  }
  // One partial block among the sixteen examined is enough, since a seed may leave a block
  // untouched or fully erased.
  EXPECT_GT(partialBlocks, 0u) << "no seed left a block between programmed and erased";
}

TEST_F(FlashPowerCut, FixedEraseDamageLeavesTheBlocksUntouchedOrErased) {
  const std::vector<UINT8> programmed = Pattern(kPartSize);
  flash_.Restore(programmed);
  flash_.ArmPowerCutDuringErase(1, 1, CutDamage::NoBits);
  ASSERT_EQ(flash_.Erase(kBase, kFlashBlockSize), EFI_DEVICE_ERROR);
  // The erase reports failure although not one bit has changed, so the status alone doesn't tell
  // what the blocks hold.
  EXPECT_EQ(flash_.Snapshot(), programmed);

  flash_.Reboot();
  ASSERT_EQ(flash_.EnableWrites(), EFI_SUCCESS);
  flash_.ArmPowerCutDuringErase(1, 1, CutDamage::AllBits);
  ASSERT_EQ(flash_.Erase(kBase, kFlashBlockSize), EFI_DEVICE_ERROR);
  const auto block = flash_.Bytes(kBase, kFlashBlockSize);
  EXPECT_TRUE(std::all_of(block.begin(), block.end(), [](UINT8 b) { return b == 0xFF; }));
  // The three blocks outside the erase keep their pattern.
  EXPECT_TRUE(std::equal(programmed.begin() + kFlashBlockSize, programmed.end(),
                         flash_.Contents().begin() + kFlashBlockSize));
}

TEST_F(FlashPowerCut, OnlyErasesThatReachTheBlocksAreErasePoints) {
  flash_.ArmPowerCutDuringErase(1, 1, CutDamage::NoBits);
  // An empty erase, one just past the end and one stopped by an injected fault all leave the armed
  // cut waiting for its first real erase.
  EXPECT_EQ(flash_.Erase(kBase, 0), EFI_SUCCESS);
  EXPECT_EQ(flash_.Erase(kBase + kPartSize, 1), EFI_INVALID_PARAMETER);
  flash_.ArmFault(FlashOperation::Erase, FlashFault{});
  EXPECT_EQ(flash_.Erase(kBase, 1), EFI_DEVICE_ERROR);
  EXPECT_FALSE(flash_.PowerCutHappened());
  EXPECT_EQ(flash_.Counters().BlockEraseCalls, 0u);
  // The injected fault was spent by the call before, so this error comes from the power cut. The
  // interrupted erase still counts as a block erase call.
  EXPECT_EQ(flash_.Erase(kBase, 1), EFI_DEVICE_ERROR);
  EXPECT_TRUE(flash_.PowerCutHappened());
  EXPECT_EQ(flash_.Counters().BlockEraseCalls, 1u);
}

TEST_F(FlashPowerCut, SamePlanOnSameContentsLeavesSameBytes) {
  const std::vector<UINT8> start = Pattern(kPartSize);
  const std::vector<UINT8> zeros(64, 0x00);
  // Restoring the contents and rebooting give each run the same start, so the plan is all that
  // differs. The check inside is an EXPECT because a gtest ASSERT can't be used in a function that
  // returns a value.
  auto run = [&](const PowerCutPlan& plan) {
    flash_.Restore(start);
    flash_.Reboot();
    EXPECT_EQ(flash_.EnableWrites(), EFI_SUCCESS);
    flash_.ArmPowerCut(plan);
    (void)flash_.Write(kBase, zeros.size(), zeros.data());
    (void)flash_.Erase(kBase + kFlashBlockSize, 2 * kFlashBlockSize);
    return flash_.Snapshot();
  };
  for (const PowerCutTrigger trigger : {PowerCutTrigger::AfterProgrammedBytes, PowerCutTrigger::DuringErase}) {
    std::set<std::vector<UINT8>> outcomes;
    for (UINT64 seed = 1; seed <= 10; ++seed) {
      // Count 20 falls inside the 64-byte write, and the erase then finds a dead part. For the
      // erase trigger the write completes and the first erase is cut.
      const PowerCutPlan plan{trigger, trigger == PowerCutTrigger::DuringErase ? 1u : 20u,
                              CutDamage::RandomBits, seed};
      const std::vector<UINT8> first = run(plan);
      EXPECT_EQ(run(plan), first) << "seed " << seed;
      outcomes.insert(first);
    }
    // In the byte case only byte 20 can vary: it starts as 0x72, so the seed decides which of its
    // four 1 bits are cleared.
    EXPECT_GT(outcomes.size(), 1u) << "different seeds all gave the same damage";
  }
}

TEST_F(FlashPowerCut, RebootKeepsContentsAndRevivesThePart) {
  const std::vector<UINT8> data = Pattern(8);
  flash_.ArmPowerCutAfterBytes(3, 5);
  ASSERT_EQ(flash_.Write(kBase, data.size(), data.data()), EFI_DEVICE_ERROR);
  const std::vector<UINT8> survived = flash_.Snapshot();
  flash_.Reboot();
  EXPECT_FALSE(flash_.PowerCutHappened());
  // The record of the cut goes with the reboot, so a test has to read it before rebooting.
  EXPECT_FALSE(flash_.PowerCut().has_value());
  EXPECT_FALSE(flash_.WritesEnabled());
  EXPECT_EQ(flash_.Snapshot(), survived);
  ASSERT_EQ(flash_.EnableWrites(), EFI_SUCCESS);
  const UINT8 zero = 0;
  EXPECT_EQ(flash_.Write(kBase + 100, 1, &zero), EFI_SUCCESS);
  EXPECT_EQ(flash_.Bytes(kBase + 100, 1)[0], 0);
}

TEST_F(FlashPowerCut, RebootDisarmsACutThatDidNotHappen) {
  // A count of 0 would hit the very next programmed byte, so the successful write below shows that
  // the cut is gone.
  flash_.ArmPowerCutAfterBytes(0);
  flash_.Reboot();
  EXPECT_FALSE(flash_.PowerCutArmed());
  ASSERT_EQ(flash_.EnableWrites(), EFI_SUCCESS);
  const UINT8 zero = 0;
  EXPECT_EQ(flash_.Write(kBase, 1, &zero), EFI_SUCCESS);
}

TEST_F(FlashPowerCut, SweepCutsAtEveryByteAndEveryErase) {
  // An update in the style of a rewrite: program a header, erase a block,
  // program a body. `prepare` plays the boot before it, which programs a byte
  // of its own that is no cut point.
  const std::vector<UINT8> header = Pattern(6);
  const std::vector<UINT8> body = Pattern(5);
  int prepared = 0;
  auto prepare = [&] {
    ++prepared;
    const UINT8 zero = 0;
    EXPECT_EQ(flash_.EnableWrites(), EFI_SUCCESS);
    EXPECT_EQ(flash_.Write(kBase + 3 * kFlashBlockSize, 1, &zero), EFI_SUCCESS);
    EXPECT_EQ(flash_.DisableWrites(), EFI_SUCCESS);
  };
  auto operation = [&] {
    // Each step gives up on an error, so once the power is cut the operation ends at the step that
    // failed.
    if (EFI_ERROR(flash_.EnableWrites())) return;
    if (EFI_ERROR(flash_.Write(kBase, header.size(), header.data()))) return;
    (void)flash_.Erase(kBase + 123, 0);  // not an erase point
    if (EFI_ERROR(flash_.Erase(kBase + kFlashBlockSize, kFlashBlockSize))) return;
    if (EFI_ERROR(flash_.Write(kBase + kFlashBlockSize + 8, body.size(), body.data()))) return;
    (void)flash_.DisableWrites();
  };
  std::vector<UINT8> start = Pattern(kPartSize);
  // The header goes into block 0, which the operation never erases. It has to start as 0xFF, or
  // programming the header could try to set bits and record violations.
  std::fill(start.begin(), start.begin() + kFlashBlockSize, UINT8{0xFF});
  flash_.Restore(start);
  std::vector<PowerCutPoint> points;
  auto check = [&](const PowerCutPoint& point) {
    points.push_back(point);
    EXPECT_FALSE(flash_.PowerCutHappened()) << "check runs after the reboot";
    // Counts 0 to 5 fall in the header. From 6 on the cut is in the body, which is programmed only
    // after its block has been erased.
    if (point.Plan.Trigger == PowerCutTrigger::AfterProgrammedBytes && point.Plan.Count < header.size()) {
      EXPECT_EQ(point.Cut.Address, kBase + point.Plan.Count);
      // Cut within the header: the body block was not erased yet.
      EXPECT_TRUE(std::equal(start.begin() + kFlashBlockSize, start.begin() + 2 * kFlashBlockSize,
                             flash_.Contents().begin() + kFlashBlockSize));
    }
  };
  const PowerCutSweepSize size = SweepPowerCuts(flash_, prepare, operation, check, /*seed=*/40);

  EXPECT_EQ(size.ProgrammedBytes, header.size() + body.size());
  EXPECT_EQ(size.Erases, 1u);
  // Six header bytes, five body bytes and one erase give 12 cuts; with the uncut run, prepare is
  // called 13 times.
  ASSERT_EQ(points.size(), header.size() + body.size() + 1);
  EXPECT_EQ(prepared, static_cast<int>(points.size()) + 1) << "once per cut and once for the uncut run";
  // Seeds follow the order of the cuts, from 40 to 51, so a failing point can be repeated from its
  // plan alone.
  for (std::size_t i = 0; i < points.size(); ++i) EXPECT_EQ(points[i].Plan.Seed, 40 + i);
  // The erase cut comes after all the byte cuts.
  EXPECT_EQ(points.back().Plan.Trigger, PowerCutTrigger::DuringErase);
  EXPECT_EQ(points.back().Plan.Count, 1u);
  EXPECT_EQ(points.back().Cut.Address, kBase + kFlashBlockSize);
  EXPECT_EQ(flash_.Snapshot(), start) << "the sweep leaves the part as it found it";
  EXPECT_TRUE(NoFlashViolations(flash_));
}

TEST_F(FlashPowerCut, SweepRefusesAnOperationThatDisarmsItsCut) {
  const UINT8 zero = 0;
  auto rebootingOperation = [&] {
    // The reboot drops the armed cut, so the write completes. The sweep must throw here, or a full
    // run would be checked as if it had been interrupted.
    flash_.Reboot();
    (void)flash_.EnableWrites();
    (void)flash_.Write(kBase, 1, &zero);
  };
  EXPECT_THROW(SweepPowerCuts(flash_, [] {}, rebootingOperation, [](const PowerCutPoint&) {}),
               std::logic_error);
}

}  // namespace
}  // namespace host
