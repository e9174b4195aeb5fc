// QueryVariableInfo: which store it reports on, and the figures, which count
// deleted and superseded records as free.
#include <gtest/gtest.h>

#include "services/query_variable_info.h"
#include "store/scratch_pool.h"
#include "tests/services/support/write_machine.h"

namespace nvtest {
namespace {

struct Info {
  UINT64 Maximum = 0xAAAA;
  UINT64 Remaining = 0xBBBB;
  UINT64 Largest = 0xCCCC;
};

EFI_STATUS Query(UINT32 attributes, Info& info) {
  return QueryVariableInfo(attributes, &info.Maximum, &info.Remaining, &info.Largest);
}

// Stores of 0x10000 bytes, the main one a volume with its 96-byte header.
class QueryTest : public WriteMachineTest {
 protected:
  QueryTest()
      : WriteMachineTest(WriteMachineOptions{.MainSize = 0x10000, .VolatileSize = 0x10000}) {}
};

struct AttributeCase {
  const char* Name;
  UINT32 Attributes;
  EFI_STATUS Expected;
  UINT64 Maximum;  // on success
};

void PrintTo(const AttributeCase& c, std::ostream* os) { *os << c.Name; }

const AttributeCase kAttributeCases[] = {
    {"NonVolatile", kNvBs, EFI_SUCCESS, 0x10000},
    {"NonVolatileRuntime", kNvBsRt, EFI_SUCCESS, 0x10000},
    {"Volatile", kBs, EFI_SUCCESS, 0x10000},
    {"HardwareErrorRecordHasNoQuotaOfItsOwn", kNvBsRt | kHwErr, EFI_SUCCESS, 0x10000},
    {"AuthenticatedBitsChangeNothing", kNvBsRt | 0x30, EFI_SUCCESS, 0x10000},
    {"AppendBitChangesNothing", kBs | kAppend, EFI_SUCCESS, 0x10000},
    {"Zero", 0, EFI_INVALID_PARAMETER, 0},
    {"BitAbove0x7F", kNvBs | 0x80, EFI_INVALID_PARAMETER, 0},
    {"RuntimeAlone", kRt, EFI_INVALID_PARAMETER, 0},
    {"NonVolatileAlone", kNv, EFI_INVALID_PARAMETER, 0},
    {"NonVolatileRuntimeWithoutBootService", kNv | kRt, EFI_INVALID_PARAMETER, 0},
    {"HardwareErrorRecordAlone", kHwErr, EFI_INVALID_PARAMETER, 0},
};

class QueryAttributeTest : public QueryTest, public ::testing::WithParamInterface<AttributeCase> {};

TEST_P(QueryAttributeTest, Attributes) {
  const AttributeCase& c = GetParam();
  Info info;
  EXPECT_STATUS(c.Expected, Query(c.Attributes, info));
  if (c.Expected == EFI_SUCCESS) {
    EXPECT_EQ(info.Maximum, c.Maximum);
  } else {
    EXPECT_EQ(info.Maximum, 0xAAAAu) << "outputs are written only on success";
    EXPECT_EQ(info.Remaining, 0xBBBBu);
    EXPECT_EQ(info.Largest, 0xCCCCu);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, QueryAttributeTest, ::testing::ValuesIn(kAttributeCases),
                         CaseName<AttributeCase>);

TEST_F(QueryTest, NullOutputsAreInvalid) {
  UINT64 a = 0, b = 0, c = 0;
  EXPECT_STATUS(EFI_INVALID_PARAMETER, QueryVariableInfo(kNvBs, nullptr, &b, &c));
  EXPECT_STATUS(EFI_INVALID_PARAMETER, QueryVariableInfo(kNvBs, &a, nullptr, &c));
  EXPECT_STATUS(EFI_INVALID_PARAMETER, QueryVariableInfo(kNvBs, &a, &b, nullptr));
}

TEST_F(QueryTest, TheFiguresOfEmptyStores) {
  Info info;
  ASSERT_STATUS(EFI_SUCCESS, Query(kBs, info));
  // The whole store less one GUID table entry.
  EXPECT_EQ(info.Remaining, 0x10000u - 16);
  // Less the room the writers keep (10), the new GUID's entry (16), header
  // and GUID index (11).
  EXPECT_EQ(info.Largest, 0x10000u - 16 - 10 - 16 - 11);
  ASSERT_STATUS(EFI_SUCCESS, Query(kNvBs, info));
  EXPECT_EQ(info.Remaining, 0x10000u - 16 - Main().HeaderSize);
}

TEST_F(QueryTest, DeletedAndSupersededRecordsCountAsFree) {
  Info empty, info;
  ASSERT_STATUS(EFI_SUCCESS, Query(kNvBs, empty));
  ASSERT_STATUS(EFI_SUCCESS, Set(u"Small", kOwnGuid, kNvBsRt, Fill(100, 1)));
  ASSERT_STATUS(EFI_SUCCESS, Query(kNvBs, info));
  // A head record (10 + GUID index 1 + name 6 + data 100) and a GUID entry.
  const UINT64 afterSmall = empty.Remaining - 117 - 16;
  EXPECT_EQ(info.Remaining, afterSmall);

  ASSERT_STATUS(EFI_SUCCESS, Set(u"Large", kOwnGuid, kNvBsRt, Fill(20000, 2)));
  ASSERT_STATUS(EFI_SUCCESS, Query(kNvBs, info));
  EXPECT_EQ(info.Remaining, afterSmall - 20017);
  ASSERT_STATUS(EFI_SUCCESS, Set(u"Large", kOwnGuid, 0, {}));
  ASSERT_STATUS(EFI_SUCCESS, Query(kNvBs, info));
  EXPECT_EQ(info.Remaining, afterSmall) << "the deleted record is free before any reclaim";

  for (int i = 0; i < 5; ++i) {
    ASSERT_STATUS(EFI_SUCCESS,
                  Set(u"Small", kOwnGuid, kNvBsRt, Fill(100, static_cast<UINT8>(10 + i))));
  }
  ASSERT_STATUS(EFI_SUCCESS, Query(kNvBs, info));
  EXPECT_EQ(info.Remaining, afterSmall) << "superseded values are free too";
  EXPECT_EQ(info.Maximum, 0x10000u);
}

TEST_F(QueryTest, WithFewerThan26BytesFreeNoVariableFits) {
  // The largest value the empty volatile store takes: 10 bytes are left over.
  const std::size_t fits = 0x10000 - 16 - 16 - 10 - 13;
  ASSERT_STATUS(EFI_SUCCESS, Set(u"V", kOwnGuid, kBs, Bytes(fits, 0x5A)));
  Info info;
  ASSERT_STATUS(EFI_SUCCESS, Query(kBs, info));
  EXPECT_EQ(info.Remaining, 10u);
  EXPECT_EQ(info.Largest, 0u);
}

TEST_F(QueryTest, TheRuntimePhaseMakesNoDifference) {
  Info before, after;
  ASSERT_STATUS(EFI_SUCCESS, Query(kBs, before));
  gDriverFlags.AtRuntime = 1;
  ASSERT_STATUS(EFI_SUCCESS, Query(kBs, after));
  EXPECT_EQ(after.Remaining, before.Remaining);
}

TEST_F(QueryTest, WithoutScratchSlotsTheQueryFailsAndChangesNothing) {
  void* first = AcquireScratch(1);
  void* second = AcquireScratch(1);
  ASSERT_NE(second, nullptr);
  Info info;
  // One slot left: the measurement needs two, for its index and its GUID table.
  EXPECT_STATUS(EFI_OUT_OF_RESOURCES, Query(kNvBs, info));
  EXPECT_EQ(info.Maximum, 0xAAAAu);
  EXPECT_EQ(gStateBlock.ScratchSlotsTaken, 0x3) << "the slot the measurement took is back";
  void* third = AcquireScratch(1);
  EXPECT_STATUS(EFI_OUT_OF_RESOURCES, Query(kNvBs, info));
  for (void* slot : {first, second, third}) ReleaseScratch(slot);
}

// A store larger than a record can be: the largest variable is what the largest
// record holds besides its header and GUID index.
class LargeStoreQueryTest : public WriteMachineTest {
 protected:
  LargeStoreQueryTest() : WriteMachineTest(WriteMachineOptions{.MainSize = 0x20000}) {}
};

TEST_F(LargeStoreQueryTest, MoreThan0xFFFFBytesFreeGivesTheRecordLimit) {
  Info info;
  ASSERT_STATUS(EFI_SUCCESS, Query(kNvBsRt, info));
  EXPECT_EQ(info.Maximum, 0x20000u);
  EXPECT_GT(info.Remaining, 0xFFFFu);
  EXPECT_EQ(info.Largest, NVAR_MAX_SIZE - 11u);
  // An authenticated variable's head record carries a 43-byte trailer too.
  ASSERT_STATUS(EFI_SUCCESS, Query(kNvBsRt | 0x20, info));
  EXPECT_EQ(info.Largest, NVAR_MAX_SIZE - 11u - 43u);
}

// MaximumVariableSize holds: a new variable under a GUID the store lacks, its
// name stored in UCS-2 (the worst case), of exactly that name-plus-data size
// is stored; one byte more is refused. Fill levels with live variables and
// with deleted ones (the write then needs a reclaim), in both stores.
struct FillCase {
  const char* Name;
  UINT32 Attributes;
  std::size_t Live;     // bytes of live values
  std::size_t Deleted;  // bytes of values written and deleted again
};

void PrintTo(const FillCase& c, std::ostream* os) { *os << c.Name; }

const FillCase kFillCases[] = {
    {"MainEmpty", kNvBs, 0, 0},
    {"MainQuarterFull", kNvBs, 0x8000, 0},
    {"MainLessThan64KiBFree", kNvBs, 0x12000, 0},
    {"MainNearlyFull", kNvBs, 0x1D000, 0},
    {"MainFullOfDeletedValues", kNvBs, 0x4000, 0x18000},
    {"VolatileEmpty", kBs, 0, 0},
    {"VolatileLessThan64KiBFree", kBs, 0x12000, 0},
    {"VolatileNearlyFull", kBs, 0x1D000, 0},
    {"VolatileFullOfDeletedValues", kBs, 0x4000, 0x18000},
};

class LargestVariableTest : public WriteMachineTest,
                            public ::testing::WithParamInterface<FillCase> {
 protected:
  LargestVariableTest()
      : WriteMachineTest(WriteMachineOptions{.MainSize = 0x20000, .VolatileSize = 0x20000}) {}

  // Values of 0x1000 bytes (the last one shorter), named Fill0, Fill1, ...
  static void FillStore(const char16_t* prefix, UINT32 attributes, std::size_t bytes, bool remove) {
    for (std::size_t i = 0; bytes > 0; ++i) {
      const std::size_t size = bytes < 0x1000 ? bytes : 0x1000;
      const std::u16string name = prefix + std::u16string(1, static_cast<char16_t>(u'A' + i % 26)) +
                                  std::u16string(1, static_cast<char16_t>(u'A' + i / 26));
      ASSERT_STATUS(EFI_SUCCESS, Set(name, kOwnGuid, attributes,
                                     Fill(size, static_cast<std::uint8_t>(i))));
      if (remove) {
        ASSERT_STATUS(EFI_SUCCESS, Set(name, kOwnGuid, 0, {}));
      }
      bytes -= size;
    }
  }
};

TEST_P(LargestVariableTest, ExactlyTheMaximumFitsAndOneByteMoreDoesNot) {
  const FillCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(FillStore(u"Gone", c.Attributes, c.Deleted, true));
  ASSERT_NO_FATAL_FAILURE(FillStore(u"Live", c.Attributes, c.Live, false));
  Info info;
  ASSERT_STATUS(EFI_SUCCESS, Query(c.Attributes, info));
  // Large enough that a failed write never takes the reclaim's second pass.
  ASSERT_GE(info.Largest, 1024u + 4);

  static constexpr EFI_GUID kNewGuid = MakeGuid("0C7E5B1A-93D4-4E2F-8A61-5B0D3F7C9E24");
  const std::u16string name = u"\u0100";  // one character above 0xFF: UCS-2, 4 bytes
  const std::size_t data = info.Largest - 4;
  EXPECT_STATUS(EFI_OUT_OF_RESOURCES, Set(name, kNewGuid, c.Attributes, Bytes(data + 1, 0x3C)));
  EXPECT_EQ(Get(name, kNewGuid), std::nullopt);
  ASSERT_STATUS(EFI_SUCCESS, Set(name, kNewGuid, c.Attributes, Bytes(data, 0x3C)));
  EXPECT_EQ(Get(name, kNewGuid), Bytes(data, 0x3C));
}

INSTANTIATE_TEST_SUITE_P(Cases, LargestVariableTest, ::testing::ValuesIn(kFillCases),
                         CaseName<FillCase>);

}  // namespace
}  // namespace nvtest
