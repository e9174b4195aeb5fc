// The SMRAM pool copies of a request: taken for the name and the data, given
// back on every path, and EFI_OUT_OF_RESOURCES when the pool is exhausted.
#include <gtest/gtest.h>

#include "tests/variable_smm/support/smi_machine.h"
#include "services/services_state.h"

namespace nvtest {
namespace {

struct PoolCase {
  const char* Name;
  Bytes (*Build)();
  std::uint64_t FailingAllocation;  // counted from the request
};

Bytes SetWithData() {
  return VariableBlock({.Function = SMI_SET_VARIABLE, .Attributes = kNvBs,
                        .Name = NameBytes(u"Pooled"), .Data = Fill(32, 4)});
}
Bytes GetWithRoom() {
  return VariableBlock({.Function = SMI_GET_VARIABLE, .Name = NameBytes(u"Pooled"),
                        .Data = Bytes(32, 0)});
}
Bytes NextName() { return NameBlock(SMI_GET_NEXT_VARIABLE_NAME, Bytes(16, 0), EFI_GUID{}); }
Bytes Lock() { return NameBlock(SMI_REQUEST_VARIABLE_LOCK, NameBytes(u"Pooled"), kOwnGuid); }

// FailingAllocation starts at 1. SetWithData appears twice because it takes two copies: failing
// the second also checks that the name copy already made is released.
const PoolCase kPoolCases[] = {
    {"SetVariableName", SetWithData, 1},
    {"SetVariableData", SetWithData, 2},
    {"GetVariableName", GetWithRoom, 1},
    {"GetNextVariableNameArea", NextName, 1},
    {"RequestVariableLockName", Lock, 1},
};

class SmiPoolTest : public SmiMachineTest, public ::testing::WithParamInterface<PoolCase> {};

TEST_P(SmiPoolTest, AnExhaustedPoolIsOutOfResourcesAndChangesNothing) {
  const Bytes mainBefore = MainImage();
  // Armed right before the request, so the count starts there, and cleared before the checks, so
  // that later pool use is not made to fail.
  Platform().Smram().FailPoolAllocation(GetParam().FailingAllocation);
  const Bytes block = GetParam().Build();
  const Delivery delivery = Send(block);
  Platform().Smram().ClearInjectedFailures();
  EXPECT_EQ(delivery.HandlerStatus, EFI_SUCCESS);
  EXPECT_EQ(delivery.Status(), EFI_OUT_OF_RESOURCES);
  EXPECT_TRUE(std::equal(block.begin() + 8, block.end(), delivery.Block.begin() + 8));
  EXPECT_EQ(MainImage(), mainBefore);
  EXPECT_EQ(gServices.LockList.Pool->Count, 0u);
  EXPECT_EQ(Platform().Smram().LiveAllocationCount(), liveAtStart_);
}

// The service's own status is left unchecked because it differs by case: nothing stores "Pooled"
// beforehand, so GetWithRoom ends in an error while SetWithData writes. The copies must come back
// either way.
TEST_P(SmiPoolTest, EveryCopyIsGivenBackAfterTheService) {
  const std::uint64_t frees = Platform().Smram().Counters().PoolFrees;
  const std::uint64_t allocations = Platform().Smram().Counters().PoolAllocations;
  const Delivery delivery = Send(GetParam().Build());
  EXPECT_EQ(delivery.HandlerStatus, EFI_SUCCESS);
  // Without this, a request that allocated nothing would pass the equality below as 0 == 0.
  EXPECT_GE(Platform().Smram().Counters().PoolAllocations, allocations + 1);
  EXPECT_EQ(Platform().Smram().Counters().PoolAllocations - allocations,
            Platform().Smram().Counters().PoolFrees - frees);
  EXPECT_EQ(Platform().Smram().LiveAllocationCount(), liveAtStart_);
}

INSTANTIATE_TEST_SUITE_P(Copies, SmiPoolTest, ::testing::ValuesIn(kPoolCases), CaseName<PoolCase>);

using SmiPoolSizeTest = SmiMachineTest;

// A name area larger than any pool could hold is refused by the allocation,
// not by a read past the buffer.
TEST_F(SmiPoolSizeTest, AnAreaLargerThanSmramIsOutOfResources) {
  // The area is all zeros and its size field is right, so the block is well formed and the
  // allocation is what has to refuse it. At 64 bytes more than the emulated SMRAM, it cannot fit
  // however much is free.
  Bytes area(Platform().Smram().Size() + 64, 0);
  const Delivery delivery = Send(NameBlock(SMI_GET_NEXT_VARIABLE_NAME, area, EFI_GUID{}));
  EXPECT_EQ(delivery.Status(), EFI_OUT_OF_RESOURCES);
}

}  // namespace
}  // namespace nvtest
