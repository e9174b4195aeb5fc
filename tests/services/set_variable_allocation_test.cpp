// The normal write path allocates nothing: no SMRAM pool or pages, no scratch
// slot. Only a reclaim takes scratch slots, and it gives them back.
#include <gtest/gtest.h>

#include "tests/services/support/write_machine.h"

namespace nvtest {
namespace {

class SetVariableAllocationTest : public WriteMachineTest {
 protected:
  // Returned by value, so the figures taken before the writes stay fixed while the live counters
  // move on.
  host::SmramCounters Smram() { return machine_.Platform().Smram().Counters(); }
  std::size_t LiveAllocations() { return machine_.Platform().Smram().LiveAllocationCount(); }
};

TEST_F(SetVariableAllocationTest, CreateUpdateAppendAndDeleteTakeNoMemory) {
  // Both variables exist before the snapshot, so the loop's writes to them are updates; Fresh
  // covers creation.
  ASSERT_STATUS(EFI_SUCCESS, Set(u"Counter", kOwnGuid, kNvBsRt, Fill(16, 1)));
  ASSERT_STATUS(EFI_SUCCESS, Set(u"Scratch", kOwnGuid, kBsRt, Fill(16, 2)));
  const host::SmramCounters before = Smram();
  const std::size_t liveBefore = LiveAllocations();

  for (Layer layer : {Layer::Smm, Layer::Entry, Layer::Dispatch, Layer::Core}) {
    SCOPED_TRACE(LayerName(layer));
    for (std::uint8_t round = 0; round < 8; ++round) {
      // The fill changes every round because a write of the value already stored would succeed
      // without writing a record.
      EXPECT_STATUS(EFI_SUCCESS, Set(layer, u"Counter", kOwnGuid, kNvBsRt, Fill(16, round)));
      EXPECT_STATUS(EFI_SUCCESS, Set(layer, u"Scratch", kOwnGuid, kBsRt, Fill(16, round)));
      EXPECT_EQ(gStateBlock.ScratchSlotsTaken, 0);
    }
    // Counter grows to 20 bytes here, and the next layer's first round replaces it with 16 again.
    EXPECT_STATUS(EFI_SUCCESS, Set(layer, u"Counter", kOwnGuid, kNvBsRt | kAppend, Fill(4, 9)));
    EXPECT_STATUS(EFI_SUCCESS, Set(layer, u"Fresh", kOwnGuid, kNvBsRt, Fill(8, 3)));
    // Deleting Fresh lets the next layer create it anew instead of updating it.
    EXPECT_STATUS(EFI_SUCCESS, Set(layer, u"Fresh", kOwnGuid, 0, {}));
  }

  const host::SmramCounters after = Smram();
  // A block taken and freed again leaves the live count unchanged, so the allocation counters are
  // compared as well.
  EXPECT_EQ(after.PoolAllocations, before.PoolAllocations);
  EXPECT_EQ(after.PageAllocations, before.PageAllocations);
  EXPECT_EQ(LiveAllocations(), liveBefore);
}

}  // namespace
}  // namespace nvtest
