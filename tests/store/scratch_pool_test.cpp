// The three scratch slots that temporary images, names and values live in.
#include <gtest/gtest.h>

#include <vector>

#include "store/scratch_pool.h"
#include "store/state_block.h"

namespace {

// Each test starts from a zeroed gStateBlock that points at a 300-byte pool, so the slots are 100
// bytes long and begin at 0, 100 and 200. TearDown clears the block before pool_ is destroyed, so
// no later test finds a pointer into freed memory.
class ScratchPoolTest : public ::testing::Test {
 protected:
  void SetUp() override { Use(300); }
  void TearDown() override { gStateBlock = {}; }
  void Use(std::size_t poolSize) {
    gStateBlock = {};
    pool_.assign(poolSize, 0);
    gStateBlock.ScratchPoolBase = pool_.data();
    gStateBlock.ScratchPoolSize = static_cast<UINT32>(poolSize);
  }
  UINT8* Slot(int i) { return pool_.data() + i * ScratchSlotSize(); }

  std::vector<UINT8> pool_;
};

// ScratchSlotsTaken holds one bit per slot, so giving back slot 1 turns 0x7 into 0x5. The 100-byte
// request fills its slot exactly, and a request for 0 bytes still occupies one.
TEST_F(ScratchPoolTest, TheLowestFreeSlotIsTakenUntilAllThreeAre) {
  EXPECT_EQ(AcquireScratch(1), Slot(0));
  EXPECT_EQ(AcquireScratch(100), Slot(1));
  EXPECT_EQ(AcquireScratch(0), Slot(2));
  EXPECT_EQ(AcquireScratch(1), nullptr);
  EXPECT_EQ(gStateBlock.ScratchSlotsTaken, 0x7);

  ReleaseScratch(Slot(1));
  EXPECT_EQ(gStateBlock.ScratchSlotsTaken, 0x5);
  EXPECT_EQ(AcquireScratch(1), Slot(1));
  ReleaseScratch(Slot(0));
  ReleaseScratch(Slot(2));
  EXPECT_EQ(AcquireScratch(1), Slot(0));
}

TEST_F(ScratchPoolTest, ASlotIsAThirdOfThePoolAndLimitsTheSize) {
  // 100 / 3 rounds down to 33, which leaves the last byte of the pool in no slot.
  Use(100);
  EXPECT_EQ(ScratchSlotSize(), 33u);
  EXPECT_EQ(AcquireScratch(34), nullptr);
  EXPECT_EQ(gStateBlock.ScratchSlotsTaken, 0) << "a refused request takes nothing";
  EXPECT_EQ(AcquireScratch(33), Slot(0));
}

TEST_F(ScratchPoolTest, WithoutAPoolNothingIsHandedOut) {
  gStateBlock.ScratchPoolBase = nullptr;
  EXPECT_EQ(AcquireScratch(1), nullptr);
  ReleaseScratch(pool_.data());  // must not touch the bitmap
  EXPECT_EQ(gStateBlock.ScratchSlotsTaken, 0);
}

// A release must name the exact start of a slot. One byte to either side, or the address just past
// the third slot, changes nothing.
TEST_F(ScratchPoolTest, ReleasingAnAddressThatStartsNoSlotIsIgnored) {
  ASSERT_EQ(AcquireScratch(1), Slot(0));
  ASSERT_EQ(AcquireScratch(1), Slot(1));
  UINT8 elsewhere = 0;
  for (void* address : {static_cast<void*>(Slot(0) + 1), static_cast<void*>(Slot(1) - 1),
                        static_cast<void*>(&elsewhere), static_cast<void*>(nullptr),
                        static_cast<void*>(Slot(0) + 3 * ScratchSlotSize())}) {
    ReleaseScratch(address);
    EXPECT_EQ(gStateBlock.ScratchSlotsTaken, 0x3) << address;
  }
  ReleaseScratch(Slot(2));  // a slot that is free stays free
  EXPECT_EQ(gStateBlock.ScratchSlotsTaken, 0x3);
}

}  // namespace
