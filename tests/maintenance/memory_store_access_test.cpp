// MemoryStoreAccess: the table of stores that live only in memory.
#include <gtest/gtest.h>

#include "host/smm/smm_platform.h"
#include "maintenance/memory_store_access.h"
#include "maintenance/status_codes.h"
#include "store/driver_flags.h"
#include "store/nvram_guids.h"
#include "tests/support/recording_store_access.h"
#include "tests/support/store_fixture.h"

namespace nvtest {
namespace {

// Exercises the memory table's entries directly on byte buffers, then runs BeginRewrite through a
// copy of the table whose begin, end and erase entries are loggers. The loggers append to the
// shared gLog and the erase logger forwards to the real erase, so a test can check both the order
// of calls and the resulting bytes. gLog has to be reset before a run whose calls are compared.
const StoreAccessOps* const kMemory = &MemoryStoreAccess;

TEST(MemoryStoreAccess, RangeSlots) {
  Bytes image(64, 0x00);
  EXPECT_TRUE(kMemory->BeginWrite(kMemory, image.data(), 64));
  EXPECT_TRUE(kMemory->EndWrite(kMemory, image.data(), 64));
  // Erases bytes 8 to 15; the write below then covers 10 to 12, so 8, 9 and 13 to 15 must stay
  // 0xFF and everything outside the range 0x00.
  EXPECT_TRUE(kMemory->EraseRange(kMemory, image.data() + 8, 8));
  const UINT8 data[] = {1, 2, 3};
  EXPECT_TRUE(kMemory->WriteRange(kMemory, image.data() + 10, 3, data));
  Bytes expected(64, 0x00);
  std::fill(expected.begin() + 8, expected.begin() + 16, 0xFF);
  expected[10] = 1;
  expected[11] = 2;
  expected[12] = 3;
  EXPECT_EQ(image, expected);

  // The remaining entries only report success here; comparing the image with the same expected
  // bytes at the end shows that none of them touched it.
  EXPECT_STATUS(EFI_SUCCESS, kMemory->EndRewrite(kMemory, 1, image.data()));
  EXPECT_STATUS(EFI_SUCCESS, kMemory->Relocate(kMemory, image.data()));
  EXPECT_STATUS(EFI_SUCCESS, kMemory->VerifyMedium(kMemory, image.data()));
  UINT32 headerSize = 0x1234;
  EXPECT_STATUS(EFI_SUCCESS, kMemory->Load(kMemory, image.data(), 64, 0, &headerSize));
  EXPECT_EQ(headerSize, 0x1234u) << "Load changes nothing";
  EXPECT_EQ(image, expected);
}

// ---------------------------------------------------------------------------
// BeginRewrite: clears what follows the headers, through the table passed in.

struct TableLog {
  bool RefuseBeginWrite = false;
  bool FailErase = false;
  std::vector<AccessCall> Calls;
};
TableLog gLog;

struct LoggingTable {
  static BOOLEAN Begin(const StoreAccessOps*, UINT8*, UINTN) {
    gLog.Calls.push_back(AccessCall::BeginWrite);
    // The call is logged before it is refused, so a refused run still shows one BeginWrite.
    return gLog.RefuseBeginWrite ? 0 : 1;
  }
  static BOOLEAN End(const StoreAccessOps*, UINT8*, UINTN) {
    gLog.Calls.push_back(AccessCall::EndWrite);
    return 1;
  }
  static BOOLEAN Erase(const StoreAccessOps* ops, UINT8* address, UINTN size) {
    gLog.Calls.push_back(AccessCall::EraseRange);
    if (gLog.FailErase) return 0;
    // Goes to the real table by name: ops is the patched copy, and its EraseRange is this
    // function, so calling through it would recurse without end.
    return MemoryStoreAccess.EraseRange(ops, address, size);
  }
};

class MemoryBeginRewriteTest : public StoreStateTest {
 protected:
  void SetUp() override {
    StoreStateTest::SetUp();
    gLog = {};
    // The copy comes first, as it would overwrite the loggers. BeginRewrite stays the real one and
    // reaches them through the table pointer it is given.
    table_ = MemoryStoreAccess;
    table_.BeginWrite = LoggingTable::Begin;
    table_.EndWrite = LoggingTable::End;
    table_.EraseRange = LoggingTable::Erase;
  }
  void TearDown() override {
    gLog = {};
    StoreStateTest::TearDown();
  }

  StoreAccessOps table_{};
};

TEST_F(MemoryBeginRewriteTest, KeepsTheVolumeAndFileHeadersAndClearsTheRest) {
  Bytes image = MakeVolumeImage(4096, NvramFileGuid);
  // Zeroes the area behind the headers, so that the 0xFF expected there can only come from the
  // erase.
  std::fill(image.begin() + kVolumeHeaderSize, image.end(), 0x00);
  const Bytes headers(image.begin(), image.begin() + kVolumeHeaderSize);
  ASSERT_STATUS(EFI_SUCCESS, table_.BeginRewrite(&table_, image.data(), image.size()));
  EXPECT_EQ(Bytes(image.begin(), image.begin() + kVolumeHeaderSize), headers);
  EXPECT_EQ(Bytes(image.begin() + kVolumeHeaderSize, image.end()),
            Bytes(4096 - kVolumeHeaderSize, 0xFF));
  EXPECT_EQ(gLog.Calls, (std::vector<AccessCall>{AccessCall::BeginWrite, AccessCall::EraseRange,
                                                 AccessCall::EndWrite}));
}

TEST_F(MemoryBeginRewriteTest, AnImageWithoutVolumeHeaderIsClearedWhole) {
  Bytes image(1024, 0x00);
  ASSERT_STATUS(EFI_SUCCESS, table_.BeginRewrite(&table_, image.data(), image.size()));
  EXPECT_EQ(image, Bytes(1024, 0xFF));
}

TEST_F(MemoryBeginRewriteTest, AnImageSmallerThanItsHeadersIsClearedWhole) {
  // A volume header claims 72 + 24 header bytes in an image of 90: the size
  // left for records would wrap.
  Bytes image = MakeVolumeImage(4096, NvramFileGuid);
  // 90 bytes hold the 72-byte volume header but only 18 of the next 24, and 90 - 96 is below zero
  // in unsigned arithmetic.
  image.resize(90);
  ASSERT_STATUS(EFI_SUCCESS, table_.BeginRewrite(&table_, image.data(), image.size()));
  EXPECT_EQ(image, Bytes(90, 0xFF));
}

TEST_F(MemoryBeginRewriteTest, FailuresOfTheTableAreDeviceErrors) {
  Bytes image(256, 0x00);
  gLog.RefuseBeginWrite = true;
  EXPECT_STATUS(EFI_DEVICE_ERROR, table_.BeginRewrite(&table_, image.data(), image.size()));
  // After a refusal nothing is erased and EndWrite is not called, as there is no open write to
  // close.
  EXPECT_EQ(gLog.Calls, std::vector<AccessCall>{AccessCall::BeginWrite});
  EXPECT_EQ(image, Bytes(256, 0x00));

  // Clears the refusal as well as the logged calls; otherwise the second run would stop at
  // BeginWrite and never reach the erase.
  gLog = {};
  gLog.FailErase = true;
  EXPECT_STATUS(EFI_DEVICE_ERROR, table_.BeginRewrite(&table_, image.data(), image.size()));
  EXPECT_EQ(gLog.Calls.back(), AccessCall::EndWrite) << "EndWrite after a failed erase";
}

TEST_F(MemoryBeginRewriteTest, ReportsProgressUnlessAtRuntime) {
  for (const bool atRuntime : {false, true}) {
    SCOPED_TRACE(atRuntime ? "at runtime" : "boot time");
    // Constructed anew in each pass, so the boot-time report is not counted in the runtime pass.
    host::SmmPlatform platform;
    gDriverFlags.AtRuntime = atRuntime ? 1 : 0;
    Bytes image(256, 0x00);
    ASSERT_STATUS(EFI_SUCCESS, MemoryStoreAccess.BeginRewrite(kMemory, image.data(), image.size()));
    EXPECT_EQ(platform.StatusCodes().Count(EFI_PROGRESS_CODE, NVRAM_REWRITE_PROGRESS),
              atRuntime ? 0u : 1u);
  }
}

}  // namespace
}  // namespace nvtest
