// QueryVariableInfo measures the store without building its compacted copy:
// on random stores its figures are the ones read off a real compacted copy,
// with the rules that turn the copy into figures written out here again.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "maintenance/store_copy.h"
#include "services/query_variable_info.h"
#include "store/record_program.h"
#include "store/write_head_record.h"
#include "tests/support/memory_store_test.h"
#include "tests/support/random_store_records.h"

namespace nvtest {
namespace {

constexpr std::size_t kStoreSize = 0x28000;
constexpr UINT32 kBsOnly = EFI_VARIABLE_BOOTSERVICE_ACCESS;
// Runs on the same kind of store as the plain case; the authentication attribute enters the
// expected figures only through the larger record overhead.
constexpr UINT32 kNvBsRtAuth = kNvBsRt | EFI_VARIABLE_TIME_BASED_AUTHENTICATED_WRITE_ACCESS;

struct Figures {
  UINT64 Maximum = 0;
  UINT64 Remaining = 0;
  UINT64 Largest = 0;
  bool operator==(const Figures&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Figures& f) {
  return os << "{" << f.Maximum << ", " << f.Remaining << ", " << f.Largest << "}";
}

// The figures of `store` read off its compacted copy.
EFI_STATUS FiguresOfCopy(const VariableStore* store, UINT32 attributes, Figures& figures) {
  VariableStore copy{};
  const EFI_STATUS status = CopyIntoNewMemoryStore(store, nullptr, nullptr, &copy, nullptr);
  if (EFI_ERROR(status)) return status;
  // The GUID table grows down from the end of the store. One entry more than the copy has is set
  // aside: with 5 GUIDs, six entries come off the size. The arithmetic is signed because a nearly
  // full store can go below zero, which is reported as 0.
  const INT64 top = static_cast<INT64>(copy.Size) - INT64{GUID_TABLE_ENTRY_SIZE} * (copy.GuidCount + 1);
  const INT64 free = top - (copy.FreeStart - copy.Base);
  const INTN room = RecordRoom(&copy) - INTN{GUID_TABLE_ENTRY_SIZE};
  // The sign is tested before the cast; a negative room turned unsigned would be huge and come out
  // as NVAR_MAX_SIZE.
  const UINT64 record = room <= 0 ? 0 : std::min<UINT64>(static_cast<UINT64>(room), NVAR_MAX_SIZE);
  const UINT64 overhead = HeadRecordOverhead(NewGuidGoesInline(&copy),
                                             (attributes & VARIABLE_AUTH_ATTRIBUTES) != 0);
  figures = {store->Size, free > 0 ? static_cast<UINT64>(free) : 0,
             record > overhead ? record - overhead : 0};
  // The scratch pool is set up once for all 180 rounds, three cases of 60 seeds, so each copy is
  // given back. The figures are plain numbers by now and do not refer to it.
  ReleaseScratch(copy.Base);
  return EFI_SUCCESS;
}

class QueryCompactedTest : public MemoryStoreTest {
 protected:
  void SetUp() override {
    MemoryStoreTest::SetUp();
    UseScratchPool(kStoreSize);
  }
};

struct QueryCase {
  const char* What;
  UINT8 Flags;
  UINT32 Attributes;
};

TEST_F(QueryCompactedTest, TheFiguresAreThoseOfTheCompactedCopy) {
  const QueryCase cases[] = {
      {"main store", kMainStoreFlags, kNvBsRt},
      {"main store, authenticated", kMainStoreFlags, kNvBsRtAuth},
      {"volatile store", kVolatileStoreFlags, kBsOnly},
  };
  for (const QueryCase& c : cases) {
    for (std::uint32_t seed = 1; seed <= 60; ++seed) {
      SCOPED_TRACE(testing::Message() << c.What << ", seed " << seed);
      std::mt19937 random(seed);
      // Even seeds put a 0x60-byte header before the records, odd seeds none. DescribeStore below
      // must be given the same value, or it would look for the first record in the wrong place.
      StoreImageBuilder b(kStoreSize, seed % 2 == 0 ? 0x60 : 0);
      // Now and then a full GUID table: the largest new variable's GUID goes inline.
      const bool fullTable = seed % 10 == 0;
      if (fullTable) AddOnePerGuid(b);
      const unsigned guids = fullTable ? 256 : 1 + static_cast<unsigned>(random() % 5);
      AddRandomRecords(b, random, 20 + static_cast<int>(random() % 300), guids);
      Bytes image = b.Image();
      VariableStore store = DescribeStore(image, c.Flags, seed % 2 == 0 ? 0x60 : 0);
      // Both pointers name the one store, so the query reaches it whichever of the two the
      // attributes select.
      gStateBlock.MainStore = &store;
      gStateBlock.VolatileStore = &store;

      Figures expected, got;
      const EFI_STATUS oracle = FiguresOfCopy(&store, c.Attributes, expected);
      // If the copy cannot be made, the query must fail with the same status, and there are no
      // figures to compare.
      ASSERT_STATUS(oracle,
                    QueryVariableInfo(c.Attributes, &got.Maximum, &got.Remaining, &got.Largest));
      if (!EFI_ERROR(oracle)) {
        EXPECT_EQ(got, expected);
      }
    }
  }
  // The store and its image live inside the loop body, so the global pointers must not outlast it.
  gStateBlock.MainStore = gStateBlock.VolatileStore = nullptr;
}

}  // namespace
}  // namespace nvtest
