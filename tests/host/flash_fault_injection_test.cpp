// Injected failures: the n-th call of an operation from the moment the fault
// is armed fails with EFI_DEVICE_ERROR, once or from then on.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <vector>

#include "host/flash/flash_gtest_checks.h"
#include "host/flash/nor_flash.h"

namespace host {
namespace {

// Each test builds a fresh NorFlash, arms a FlashFault on one operation and drives the part
// through its ordinary calls, then checks statuses, contents and counters. The fault's three
// values are the failing call counted from the arming, whether later calls fail too, and how many
// bytes or blocks are finished before the failure. A default FlashFault hits the next call and is
// then spent. Arming comes after the setup calls, because those would otherwise advance the count
// themselves.
constexpr UINT64 kBase = kDefaultFlashBase;

// One valid call of the operation, from a state where it can succeed.
EFI_STATUS CallOnce(NorFlash& flash, FlashOperation operation) {
  static UINT8 buffer[16];
  static const UINT8 zeros[16] = {};
  switch (operation) {
    case FlashOperation::Read: return flash.Read(kBase, sizeof buffer, buffer);
    // Zeros only ever clear bits, so this write can be repeated at the same address without an
    // erase in between.
    case FlashOperation::Write: return flash.Write(kBase, sizeof zeros, zeros);
    case FlashOperation::Erase: return flash.Erase(kBase, kFlashBlockSize);
    case FlashOperation::EnableWrites: return flash.EnableWrites();
    case FlashOperation::DisableWrites: return flash.DisableWrites();
  }
  // Reached only by a value that is none of the enumerators; the switch has no default.
  return EFI_UNSUPPORTED;
}

struct FaultCase {
  FlashOperation Operation;
  UINT64 FailingCall;
  bool AndAllAfter;
};

TEST(FlashFaults, TheArmedCallOfEachOperationFails) {
  const FlashOperation operations[] = {FlashOperation::Read, FlashOperation::Write,
                                       FlashOperation::Erase, FlashOperation::EnableWrites,
                                       FlashOperation::DisableWrites};
  for (const FlashOperation operation : operations) {
    // With 1 the very first call fails and the success loop below is empty; with 3 that loop runs
    // calls 1 and 2 first.
    for (const UINT64 failingCall : {UINT64{1}, UINT64{3}}) {
      for (const bool andAllAfter : {false, true}) {
        SCOPED_TRACE(::testing::Message() << FlashOperationName(operation) << " call " << failingCall
                                          << (andAllAfter ? " and all after" : " once"));
        NorFlash flash(kFlashBlockSize);
        // Enabled before arming: when EnableWrites is the operation under test, this call would
        // otherwise be counted and could take the fault.
        ASSERT_EQ(flash.EnableWrites(), EFI_SUCCESS);
        flash.ArmFault(operation, FlashFault{failingCall, andAllAfter, 0});
        for (UINT64 call = 1; call < failingCall; ++call) {
          EXPECT_EQ(CallOnce(flash, operation), EFI_SUCCESS) << "call " << call;
        }
        EXPECT_EQ(CallOnce(flash, operation), EFI_DEVICE_ERROR);
        EXPECT_EQ(CallOnce(flash, operation), andAllAfter ? EFI_DEVICE_ERROR : EFI_SUCCESS);
        // A one-shot fault disarms itself once it has fired, while one with "all after" stays
        // armed however often it fires.
        EXPECT_EQ(flash.FaultArmed(operation), andAllAfter);
        // The other operations are not affected.
        for (const FlashOperation other : operations) {
          if (other == operation) continue;
          EXPECT_EQ(CallOnce(flash, other), EFI_SUCCESS) << FlashOperationName(other);
        }
      }
    }
  }
}

TEST(FlashFaults, FailedReadLeavesTheBufferAlone) {
  NorFlash flash(kFlashBlockSize);
  flash.ArmFault(FlashOperation::Read, FlashFault{});
  // The filler is neither 0x00 nor the 0xFF of an erased part, so even a single transferred byte
  // would show.
  std::vector<UINT8> buffer(8, 0x3C);
  EXPECT_EQ(flash.Read(kBase, buffer.size(), buffer.data()), EFI_DEVICE_ERROR);
  EXPECT_EQ(buffer, std::vector<UINT8>(8, 0x3C));
  EXPECT_EQ(flash.Counters().BytesRead, 0u);
}

TEST(FlashFaults, FailedWriteProgramsTheConfiguredPrefix) {
  const std::vector<UINT8> data = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06};
  // Covers no progress, partial progress, the whole buffer and more than the buffer. With 6 every
  // byte is programmed and the call still reports failure; 100 is cut down to 6.
  for (const UINT64 done : {UINT64{0}, UINT64{1}, UINT64{4}, UINT64{6}, UINT64{100}}) {
    SCOPED_TRACE(::testing::Message() << done << " bytes before the failure");
    NorFlash flash(kFlashBlockSize);
    ASSERT_EQ(flash.EnableWrites(), EFI_SUCCESS);
    flash.ArmFault(FlashOperation::Write, FlashFault{1, false, done});
    EXPECT_EQ(flash.Write(kBase + 32, data.size(), data.data()), EFI_DEVICE_ERROR);
    const UINT64 programmed = std::min<UINT64>(done, data.size());
    for (UINT64 i = 0; i < data.size(); ++i) {
      // No data byte is 0xFF, so a programmed byte can't be mistaken for an erased one.
      EXPECT_EQ(flash.Bytes(kBase + 32 + i, 1)[0], i < programmed ? data[i] : 0xFF) << "byte " << i;
    }
    EXPECT_EQ(flash.Counters().BytesProgrammed, programmed);
  }
}

TEST(FlashFaults, FailedEraseErasesTheConfiguredLeadingBlocks) {
  for (const UINT64 done : {UINT64{0}, UINT64{1}, UINT64{2}, UINT64{9}}) {
    SCOPED_TRACE(::testing::Message() << done << " blocks before the failure");
    NorFlash flash(4 * kFlashBlockSize);
    const std::vector<UINT8> zeros(flash.Size(), 0x00);
    // Filling the part with zeros makes each erased block stand out, as erasing turns its bytes to
    // 0xFF.
    flash.OverwriteFromOutside(kBase, zeros);
    ASSERT_EQ(flash.EnableWrites(), EFI_SUCCESS);
    flash.ArmFault(FlashOperation::Erase, FlashFault{1, false, done});
    // Touches blocks 1 and 2.
    EXPECT_EQ(flash.Erase(kBase + kFlashBlockSize + 10, kFlashBlockSize), EFI_DEVICE_ERROR);
    for (UINT64 block = 0; block < 4; ++block) {
      // The erase starts 10 bytes into block 1 and ends 10 bytes into block 2, and progress runs
      // from the lower block up. With done = 1 only block 1 is erased; with 9 the limit of two
      // touched blocks applies.
      const bool erased = block >= 1 && block < 1 + std::min<UINT64>(done, 2);
      const auto bytes = flash.Bytes(kBase + block * kFlashBlockSize, kFlashBlockSize);
      EXPECT_TRUE(std::all_of(bytes.begin(), bytes.end(), [&](UINT8 b) { return b == (erased ? 0xFF : 0x00); }))
          << "block " << block;
    }
    EXPECT_EQ(flash.Counters().BlocksErased, std::min<UINT64>(done, 2));
  }
}

TEST(FlashFaults, FailedEnableLeavesTheWindowClosedAndFailedDisableLeavesItOpen) {
  NorFlash flash(kFlashBlockSize);
  flash.ArmFault(FlashOperation::EnableWrites, FlashFault{});
  EXPECT_EQ(flash.EnableWrites(), EFI_DEVICE_ERROR);
  EXPECT_FALSE(flash.WritesEnabled());

  // Succeeds because the default fault was used up by the failed call above.
  ASSERT_EQ(flash.EnableWrites(), EFI_SUCCESS);
  flash.ArmFault(FlashOperation::DisableWrites, FlashFault{});
  EXPECT_EQ(flash.DisableWrites(), EFI_DEVICE_ERROR);
  EXPECT_TRUE(flash.WritesEnabled());
}

TEST(FlashFaults, RejectedCallsCountTowardsTheFailingCall) {
  NorFlash flash(kFlashBlockSize);
  UINT8 byte = 0;
  flash.ArmFault(FlashOperation::Read, FlashFault{2, false, 0});
  // The address is below the part, so the call is refused for its argument, yet it still uses up
  // call 1 of the two.
  EXPECT_EQ(flash.Read(kBase - 1, 1, &byte), EFI_INVALID_PARAMETER);
  EXPECT_EQ(flash.Read(kBase, 1, &byte), EFI_DEVICE_ERROR);
  EXPECT_EQ(flash.Read(kBase, 1, &byte), EFI_SUCCESS);
}

TEST(FlashFaults, RearmingReplacesAndRebootDisarms) {
  NorFlash flash(kFlashBlockSize);
  UINT8 byte = 0;
  flash.ArmFault(FlashOperation::Read, FlashFault{1, false, 0});
  // The second arming starts a new count. Had the first fault survived, the next read would fail
  // instead of the one after it.
  flash.ArmFault(FlashOperation::Read, FlashFault{2, false, 0});
  EXPECT_EQ(flash.Read(kBase, 1, &byte), EFI_SUCCESS);
  EXPECT_EQ(flash.Read(kBase, 1, &byte), EFI_DEVICE_ERROR);

  // These faults would fail all later calls, so the write succeeding below shows that the reboot
  // removed them.
  flash.ArmFault(FlashOperation::Write, FlashFault{1, true, 0});
  flash.ArmFault(FlashOperation::Erase, FlashFault{1, true, 0});
  flash.Reboot();
  EXPECT_FALSE(flash.FaultArmed(FlashOperation::Write));
  EXPECT_FALSE(flash.FaultArmed(FlashOperation::Erase));
  // A reboot also closes the write window, so it must be opened again.
  ASSERT_EQ(flash.EnableWrites(), EFI_SUCCESS);
  EXPECT_EQ(flash.Write(kBase, 1, &byte), EFI_SUCCESS);

  flash.ArmFault(FlashOperation::Erase, FlashFault{1, true, 0});
  flash.DisarmFaults();
  EXPECT_EQ(flash.Erase(kBase, 1), EFI_SUCCESS);
  // Calls are counted from 1, so a failing call of 0 is refused when arming.
  EXPECT_THROW(flash.ArmFault(FlashOperation::Read, FlashFault{0, false, 0}), std::invalid_argument);
  EXPECT_TRUE(NoFlashViolations(flash));
}

}  // namespace
}  // namespace host
