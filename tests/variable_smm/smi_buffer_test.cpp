// The checks before any function runs: which buffers get no answer at all, the
// 8-byte alignment of the block, and buffers the platform refuses.
#include <gtest/gtest.h>

#include "tests/variable_smm/support/smi_machine.h"

namespace nvtest {
namespace {

using SmiBufferTest = SmiMachineTest;

// A request that would change the store if it were served.
Bytes SetRequest() {
  return VariableBlock({.Function = SMI_SET_VARIABLE, .Attributes = kNvBs,
                        .Name = NameBytes(u"Served"), .Data = Fill(16, 3)});
}

TEST_F(SmiBufferTest, BuffersBelowEightBytesGetNoAnswer) {
  const Bytes block = FunctionOnly(SMI_EXIT_BOOT_SERVICES);
  for (UINTN size = 0; size < 8; ++size) {
    SCOPED_TRACE(size);
    const Delivery delivery = Send(block, 0, size);
    EXPECT_EQ(delivery.HandlerStatus, EFI_SUCCESS);
    EXPECT_EQ(delivery.Block, block) << "the function code must stay";
    EXPECT_TRUE(delivery.TailIntact);
  }
  EXPECT_EQ(gDriverFlags.AtRuntime, 0);
}

TEST_F(SmiBufferTest, ASevenByteBufferGetsNoAnswer) {
  const Bytes block = FunctionOnly(0x1234, 7);  // not even a whole function code
  const Delivery delivery = Send(block);
  EXPECT_EQ(delivery.Block, block);
  EXPECT_TRUE(delivery.TailIntact);
}

TEST_F(SmiBufferTest, AnUnknownFunctionCodeIsInvalid) {
  for (const UINT64 code : {UINT64{0}, UINT64{0xC000000000000006}, UINT64{0xBFFFFFFFFFFFFFFF},
                            UINT64{0x4000000000000000}, ~UINT64{0}}) {
    SCOPED_TRACE(code);
    EXPECT_EQ(StatusOf(FunctionOnly(code)), EFI_INVALID_PARAMETER);
    EXPECT_EQ(StatusOf(FunctionOnly(code, 64)), EFI_INVALID_PARAMETER);
  }
}

struct AlignmentCase {
  std::size_t Skip;
  const char* Name;
};

class SmiAlignmentTest : public SmiMachineTest,
                         public ::testing::WithParamInterface<AlignmentCase> {};

// The block is found at the next multiple of 8; the bytes skipped are neither
// read as part of it nor written.
TEST_P(SmiAlignmentTest, TheBlockStartsAtTheNextMultipleOfEight) {
  const std::size_t skip = GetParam().Skip;
  const Delivery set = Send(SetRequest(), skip);
  EXPECT_EQ(set.Status(), EFI_SUCCESS);
  EXPECT_TRUE(set.LeadIntact);
  EXPECT_TRUE(set.TailIntact);
  EXPECT_EQ(Get({u"Served"}, kOwnGuid), Fill(16, 3));

  const Delivery query = Send(QueryBlock(kNvBs), skip);
  EXPECT_EQ(query.Status(), EFI_SUCCESS);
  EXPECT_EQ(Get64(query.Block, 0x10), Main().Size);
  EXPECT_TRUE(query.LeadIntact);
  EXPECT_TRUE(query.TailIntact);
}

// The size given counts the skipped bytes: a buffer of exactly the block's
// size that starts off the boundary is that many bytes too short.
TEST_F(SmiBufferTest, TheSkippedBytesAreTakenFromTheSize) {
  for (std::size_t skip = 1; skip < 8; ++skip) {
    SCOPED_TRACE(skip);
    gDriverFlags.AtRuntime = 0;
    const Delivery query = Send(QueryBlock(kNvBs), skip, 40);
    EXPECT_EQ(query.Status(), EFI_INVALID_PARAMETER) << "40 - skip bytes are left";
    EXPECT_TRUE(query.LeadIntact);

    // Fewer than 8 bytes left after the boundary: no answer.
    const Bytes exit = FunctionOnly(SMI_EXIT_BOOT_SERVICES);
    const Delivery tooShort = Send(exit, skip, skip + 7);
    EXPECT_EQ(tooShort.Block, exit);
    EXPECT_TRUE(tooShort.LeadIntact);
    EXPECT_EQ(gDriverFlags.AtRuntime, 0);
    // Exactly 8 bytes after the boundary: served.
    const Delivery exact = Send(exit, skip, skip + 8);
    EXPECT_EQ(exact.Status(), EFI_SUCCESS);
    EXPECT_TRUE(exact.LeadIntact);
    EXPECT_EQ(gDriverFlags.AtRuntime, 1);
  }
}

INSTANTIATE_TEST_SUITE_P(Skips, SmiAlignmentTest,
                         ::testing::Values(AlignmentCase{0, "Aligned"}, AlignmentCase{1, "Skip1"},
                                           AlignmentCase{3, "Skip3"}, AlignmentCase{4, "Skip4"},
                                           AlignmentCase{7, "Skip7"}),
                         CaseName<AlignmentCase>);

TEST_F(SmiBufferTest, ABufferInsideSmramIsLeftUntouched) {
  const Bytes block = SetRequest();
  void* pool = nullptr;
  ASSERT_STATUS(EFI_SUCCESS, PlatformAllocatePool(block.size(), &pool));
  std::memcpy(pool, block.data(), block.size());
  const std::uint64_t refusals = Platform().CommBufferRefusals();
  EXPECT_EQ(Platform().Communicate(VendorNvramGuid, pool, block.size()), EFI_SUCCESS);
  EXPECT_EQ(std::memcmp(pool, block.data(), block.size()), 0);
  EXPECT_EQ(Platform().CommBufferRefusals(), refusals + 1);
  EXPECT_FALSE(Get({u"Served"}, kOwnGuid).has_value());
  PlatformFreePool(pool);
}

TEST_F(SmiBufferTest, BuffersThatStraddleAnEdgeOfSmramAreRefusedBeforeAnyAccess) {
  // Neither range is memory of this test: the handler must refuse them before
  // it reads or writes a byte, which the sanitizers and the guards would report.
  const UINTN base = Platform().Smram().Base();
  const UINTN top = base + Platform().Smram().Size();
  const std::uint64_t refusals = Platform().CommBufferRefusals();
  EXPECT_EQ(Platform().Communicate(VendorNvramGuid, reinterpret_cast<void*>(base - 32), 64),
            EFI_SUCCESS);
  EXPECT_EQ(Platform().Communicate(VendorNvramGuid, reinterpret_cast<void*>(top - 32), 64),
            EFI_SUCCESS);
  EXPECT_EQ(Platform().CommBufferRefusals(), refusals + 2);
}

TEST_F(SmiBufferTest, ABufferThatWrapsIsRefusedBeforeAnyAccess) {
  // Any read or write of this address would fault the test.
  auto* top = reinterpret_cast<void*>(~UINTN{0} - 15);
  EXPECT_EQ(Platform().Communicate(VendorNvramGuid, top, 64), EFI_SUCCESS);
  EXPECT_EQ(Platform().CommBufferRefusals(), 1u);
}

TEST_F(SmiBufferTest, NullBufferOrSizeIsIgnored) {
  UINTN size = 64;
  EXPECT_EQ(VariableSmiHandler(nullptr, nullptr, nullptr, &size), EFI_SUCCESS);
  Bytes block = FunctionOnly(SMI_EXIT_BOOT_SERVICES);
  EXPECT_EQ(VariableSmiHandler(nullptr, nullptr, block.data(), nullptr), EFI_SUCCESS);
  EXPECT_EQ(Get64(block, 0), SMI_EXIT_BOOT_SERVICES);
  EXPECT_EQ(gDriverFlags.AtRuntime, 0);
}

TEST_F(SmiBufferTest, TheSizeIsNotWrittenBack) {
  Bytes block = QueryBlock(kNvBs);
  UINTN size = block.size();
  EXPECT_EQ(VariableSmiHandler(nullptr, nullptr, block.data(), &size), EFI_SUCCESS);
  EXPECT_EQ(size, 40u);
  EXPECT_EQ(Get64(block, 0), EFI_SUCCESS);
}

// Without the platform's buffer check the driver cannot tell a buffer in SMRAM
// from one outside it, and serves nothing.
class SmiWithoutBufferCheckTest : public SmiMachineTest {
 protected:
  void SetUp() override {
    WriteMachineTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_NO_FATAL_FAILURE(StartHandler(false));
  }
};

TEST_F(SmiWithoutBufferCheckTest, EveryRequestIsIgnored) {
  EXPECT_STATUS(EFI_NOT_FOUND, LocateCommBufferCheck());
  for (const Bytes& block : {SetRequest(), QueryBlock(kNvBs), FunctionOnly(SMI_EXIT_BOOT_SERVICES),
                             FunctionOnly(0x77)}) {
    const Delivery delivery = Send(block);
    EXPECT_EQ(delivery.HandlerStatus, EFI_SUCCESS);
    EXPECT_EQ(delivery.Block, block);
  }
  EXPECT_FALSE(Get({u"Served"}, kOwnGuid).has_value());
  EXPECT_EQ(gDriverFlags.AtRuntime, 0);
}

TEST_F(SmiBufferTest, TheHandlerIsReachedOnlyUnderItsGuid) {
  Bytes block = FunctionOnly(SMI_EXIT_BOOT_SERVICES);
  EXPECT_EQ(Platform().Communicate(kOwnGuid, block.data(), block.size()), EFI_NOT_FOUND);
  EXPECT_EQ(Get64(block, 0), SMI_EXIT_BOOT_SERVICES);
  EXPECT_EQ(gDriverFlags.AtRuntime, 0);
}

}  // namespace
}  // namespace nvtest
