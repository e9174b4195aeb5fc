// The reclaim's second pass keeps the platform bootable by dropping every
// variable it can do without; a platform engineer sees it happen through the
// status code it reports, with the number of variables dropped.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "maintenance/status_codes.h"
#include "tests/services/support/write_machine.h"

namespace nvtest {
namespace {

std::u16string KeepName(int i) {
  return u"Keep" + std::u16string{static_cast<char16_t>(u'0' + i / 10),
                                  static_cast<char16_t>(u'0' + i % 10)};
}

class ReclaimDropReportTest : public WriteMachineTest {
 protected:
  ReclaimDropReportTest()
      : WriteMachineTest(WriteMachineOptions{.MainSize = 0x8000, .VolatileSize = 0x8000}) {}

  // Variables of 1100 bytes until one no longer fits (too large for the
  // second pass, so none of them drops another); returns how many fitted.
  static int FillWithKeep(UINT32 attributes) {
    int stored = 0;
    for (int i = 0; i < 40; ++i) {
      const Bytes value = Fill(1100, static_cast<UINT8>(i));
      if (Set(KeepName(i), kOwnGuid, attributes, value) != EFI_SUCCESS) break;
      ++stored;
    }
    return stored;
  }

  int KeepLeft(int stored) {
    int left = 0;
    for (int i = 0; i < stored; ++i) left += Get(KeepName(i), kOwnGuid).has_value() ? 1 : 0;
    return left;
  }

  // The drop reports so far, as the count each one carries.
  std::vector<UINT32> DropReports() {
    std::vector<UINT32> counts;
    for (const host::StatusCodeReport& report : machine_.Platform().StatusCodes().Reports()) {
      if (report.Type != NVRAM_RECLAIM_DROPPED_TYPE || report.Value != NVRAM_RECLAIM_DROPPED) {
        continue;
      }
      NvramDroppedVariablesData data{};
      EXPECT_EQ(report.Data.size(), sizeof(data));
      std::memcpy(&data, report.Data.data(), std::min(report.Data.size(), sizeof(data)));
      EXPECT_EQ(data.Header.HeaderSize, sizeof(EFI_STATUS_CODE_DATA));
      EXPECT_EQ(data.Header.Size, sizeof(UINT32));
      EXPECT_EQ(std::memcmp(&data.Header.Type, &NvramDroppedVariablesDataGuid, sizeof(EFI_GUID)), 0);
      counts.push_back(data.Dropped);
    }
    return counts;
  }
};

struct DropCase {
  const char* Name;
  UINT32 Attributes;
};

void PrintTo(const DropCase& c, std::ostream* os) { *os << c.Name; }

const DropCase kDropCases[] = {
    {"MainStore", kNvBsRt},
    {"VolatileStore", kBsRt},
};

class ReclaimDropCaseTest : public ReclaimDropReportTest,
                            public ::testing::WithParamInterface<DropCase> {};

TEST_P(ReclaimDropCaseTest, ASecondPassReportsHowManyVariablesItDropped) {
  const UINT32 attributes = GetParam().Attributes;
  const int stored = FillWithKeep(attributes);
  ASSERT_GT(stored, 10);
  EXPECT_TRUE(DropReports().empty()) << "filling the store dropped nothing";

  // Small: the second pass runs for it and keeps none of the Keep variables.
  ASSERT_STATUS(EFI_SUCCESS, Set(u"Small", kOwnGuid, attributes, Fill(600, 99)));
  EXPECT_EQ(Get(u"Small", kOwnGuid), Fill(600, 99));
  const int left = KeepLeft(stored);
  EXPECT_LT(left, stored);
  EXPECT_EQ(DropReports(), std::vector<UINT32>{static_cast<UINT32>(stored - left)});
}

TEST_P(ReclaimDropCaseTest, AReclaimThatKeepsEveryVariableReportsNothing) {
  const UINT32 attributes = GetParam().Attributes;
  const int stored = FillWithKeep(attributes);
  // Room from deleted records: the first pass suffices.
  ASSERT_STATUS(EFI_SUCCESS, Set(KeepName(0), kOwnGuid, 0, {}));
  ASSERT_STATUS(EFI_SUCCESS, Set(KeepName(1), kOwnGuid, 0, {}));
  ASSERT_STATUS(EFI_SUCCESS, Set(u"Small", kOwnGuid, attributes, Fill(600, 99)));
  EXPECT_EQ(KeepLeft(stored), stored - 2);
  EXPECT_TRUE(DropReports().empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, ReclaimDropCaseTest, ::testing::ValuesIn(kDropCases),
                         CaseName<DropCase>);

}  // namespace
}  // namespace nvtest
