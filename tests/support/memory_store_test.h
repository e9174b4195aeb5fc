// Fixture for tests on memory stores: fresh driver state, a scratch pool of
// three slots in host memory, and a check that every operation gave back the
// slots it took.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "maintenance/memory_store_access.h"
#include "store/scratch_pool.h"
#include "tests/support/store_contents.h"
#include "tests/support/store_fixture.h"

namespace nvtest {

class MemoryStoreTest : public StoreStateTest {
 protected:
  static constexpr std::size_t kSlotSize = 0x4000;

  void SetUp() override {
    StoreStateTest::SetUp();
    UseScratchPool(kSlotSize);
  }

  void TearDown() override {
    EXPECT_EQ(gStateBlock.ScratchSlotsTaken, 0) << "a scratch slot was not released";
    StoreStateTest::TearDown();
  }

  // Replaces the pool by one of three slots of `slotSize` bytes (not erased:
  // slots are not cleared, so nothing may rely on their contents).
  void UseScratchPool(std::size_t slotSize) {
    pool_.assign(3 * slotSize, 0xA5);
    gStateBlock.ScratchPoolBase = pool_.data();
    gStateBlock.ScratchPoolSize = static_cast<UINT32>(pool_.size());
    gStateBlock.ScratchSlotsTaken = 0;
  }

  // A writable store over `image`, opened as the driver opens the main store.
  static VariableStore WritableStore(Bytes& image, const StoreAccessOps* ops = &MemoryStoreAccess,
                                     UINT8 flags = kMainStoreFlags, UINT32 headerSize = 0) {
    VariableStore store = DescribeStore(image, flags, headerSize);
    store.Ops = ops;
    return store;
  }

  std::vector<UINT8> pool_;
};

}  // namespace nvtest
