// Counters of the emulated part: calls of every kind, whatever their outcome,
// and the bytes and blocks that were really transferred.
#include <gtest/gtest.h>

#include <vector>

#include "host/flash/nor_flash.h"

namespace host {
namespace {

constexpr UINT64 kBase = kDefaultFlashBase;

TEST(FlashCounters, CountCallsAndTheWorkThatWasDone) {
  NorFlash flash(4 * kFlashBlockSize);
  std::vector<UINT8> buffer(64, 0x00);

  ASSERT_EQ(flash.EnableWrites(), EFI_SUCCESS);
  ASSERT_EQ(flash.Write(kBase + 8, 5, buffer.data()), EFI_SUCCESS);
  ASSERT_EQ(flash.Write(kBase + 100, 0, buffer.data()), EFI_SUCCESS);
  ASSERT_EQ(flash.Read(kBase, 10, buffer.data()), EFI_SUCCESS);
  ASSERT_EQ(flash.Read(kBase + 4090, 10, buffer.data()), EFI_SUCCESS);
  ASSERT_EQ(flash.Erase(kBase + 100, kFlashBlockSize), EFI_SUCCESS);  // touches two blocks
  ASSERT_EQ(flash.Erase(kBase, 0), EFI_SUCCESS);
  // Rejected calls are calls, but move no bytes.
  ASSERT_EQ(flash.Read(kBase - 1, 10, buffer.data()), EFI_INVALID_PARAMETER);
  ASSERT_EQ(flash.Write(kBase - 1, 10, buffer.data()), EFI_INVALID_PARAMETER);
  ASSERT_EQ(flash.Erase(kBase - 1, 10), EFI_INVALID_PARAMETER);
  ASSERT_EQ(flash.DisableWrites(), EFI_SUCCESS);
  ASSERT_EQ(flash.DisableWrites(), EFI_SUCCESS);

  FlashCounters expected;
  expected.ReadCalls = 3;
  expected.WriteCalls = 3;
  expected.EraseCalls = 3;
  expected.EnableWritesCalls = 1;
  expected.DisableWritesCalls = 2;
  expected.BytesRead = 20;
  expected.BytesProgrammed = 5;
  expected.BlocksErased = 2;
  expected.BlockEraseCalls = 1;
  EXPECT_EQ(flash.Counters(), expected);

  flash.Reboot();
  EXPECT_EQ(flash.Counters(), expected) << "a reboot keeps the counters for the test";
  flash.ResetCounters();
  EXPECT_EQ(flash.Counters(), FlashCounters{});
}

TEST(FlashCounters, ProgrammedBytesCountEveryByteTheDriverAskedFor) {
  // The power-cut sweep relies on this: bytes rewritten with their own value,
  // or that set bits, are byte programs too.
  NorFlash flash(kFlashBlockSize);
  const std::vector<UINT8> zeros(7, 0x00);
  const std::vector<UINT8> ones(3, 0xFF);
  ASSERT_EQ(flash.EnableWrites(), EFI_SUCCESS);
  ASSERT_EQ(flash.Write(kBase, zeros.size(), zeros.data()), EFI_SUCCESS);
  ASSERT_EQ(flash.Write(kBase, zeros.size(), zeros.data()), EFI_SUCCESS);
  ASSERT_EQ(flash.Write(kBase, ones.size(), ones.data()), EFI_SUCCESS);
  EXPECT_EQ(flash.Counters().BytesProgrammed, 17u);
}

}  // namespace
}  // namespace host
