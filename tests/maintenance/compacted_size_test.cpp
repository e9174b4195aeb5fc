// MeasureCompactedCopy against the copy it stands for: on random stores the
// figures it finds are those of the target CopyIntoNewMemoryStore writes, and
// it refuses what the copy refuses.
#include <gtest/gtest.h>

#include <random>

#include "maintenance/compacted_size.h"
#include "maintenance/store_copy.h"
#include "tests/support/memory_store_test.h"
#include "tests/support/random_store_records.h"

namespace nvtest {
namespace {

constexpr std::size_t kStoreSize = 0x28000;  // room for a value beyond any head record

class CompactedSizeTest : public MemoryStoreTest {
 protected:
  void SetUp() override {
    MemoryStoreTest::SetUp();
    UseScratchPool(kStoreSize);
  }
};

struct MeasureCase {
  const char* What;
  UINT8 Flags;
  unsigned Guids;        // 0: a random count of one to five
  bool EveryIndexUsed;   // a variable under each table entry first: a full table in the copy
  unsigned Corruptions;  // bytes of the record area overwritten at random
  unsigned Tiny;         // distinct variables of 16 bytes first: more than the first index takes
};

TEST_F(CompactedSizeTest, TheMeasureIsTheCopysFreeStartAndGuidCount) {
  const MeasureCase cases[] = {
      {"main store", kMainStoreFlags, 0, false, 0, 0},
      {"volatile store", kVolatileStoreFlags, 0, false, 0, 0},
      {"defaults store", kDefaultsStoreFlags, 0, false, 0, 0},
      {"a table of 256 GUIDs", kMainStoreFlags, 256, true, 0, 0},
      {"overwritten bytes", kMainStoreFlags, 0, false, 4, 0},
      {"thousands of tiny variables", kMainStoreFlags, 0, false, 0, 3000},
  };
  int measured = 0;
  for (const MeasureCase& c : cases) {
    for (std::uint32_t seed = 1; seed <= 60; ++seed) {
      SCOPED_TRACE(testing::Message() << c.What << ", seed " << seed);
      std::mt19937 random(seed);
      StoreImageBuilder b(kStoreSize);
      if (c.EveryIndexUsed) AddOnePerGuid(b);
      for (unsigned i = 0; i < c.Tiny; ++i) {
        const char16_t name[] = {u'T', static_cast<char16_t>(u'A' + i / 676 % 26),
                                 static_cast<char16_t>(u'A' + i / 26 % 26),
                                 static_cast<char16_t>(u'A' + i % 26), 0};
        b.HeadRecord(kValid | kAsciiName, 0, name, {});
      }
      const unsigned guids = c.Guids != 0 ? c.Guids : 1 + static_cast<unsigned>(random() % 5);
      AddRandomRecords(b, random, 20 + static_cast<int>(random() % 200), guids);
      for (unsigned i = 0; i < c.Corruptions && b.Cursor() > 0; ++i) {
        b.At(random() % b.Cursor()) = static_cast<std::uint8_t>(random());
      }
      Bytes image = b.Image();
      const VariableStore source = DescribeStore(image, c.Flags);

      VariableStore copy{};
      const EFI_STATUS copied = CopyIntoNewMemoryStore(&source, nullptr, nullptr, &copy, nullptr);
      CompactedSize size{};
      ASSERT_STATUS(copied, MeasureCompactedCopy(&source, &size));
      if (EFI_ERROR(copied)) continue;
      EXPECT_EQ(size.Size, copy.Size);
      EXPECT_EQ(size.Used, static_cast<UINT64>(copy.FreeStart - copy.Base));
      EXPECT_EQ(size.GuidCount, copy.GuidCount);
      ReleaseScratch(copy.Base);
      ++measured;
    }
  }
  EXPECT_GT(measured, 250) << "most random stores can be copied";
}

TEST_F(CompactedSizeTest, AStoreNoSlotCanHoldIsRefusedAsByTheCopy) {
  StoreImageBuilder b(2 * kStoreSize);
  b.HeadRecord(kValid | kAsciiName, 0, u"A", Filler(4, 1));
  b.Guid(0, kVendorA);
  Bytes image = b.Image();
  const VariableStore source = DescribeStore(image, kMainStoreFlags);
  VariableStore copy{};
  ASSERT_STATUS(EFI_OUT_OF_RESOURCES,
                CopyIntoNewMemoryStore(&source, nullptr, nullptr, &copy, nullptr));
  CompactedSize size{};
  EXPECT_STATUS(EFI_OUT_OF_RESOURCES, MeasureCompactedCopy(&source, &size));
}

}  // namespace
}  // namespace nvtest
