// A SetVariable request whose reclaim takes the second pass: the variables
// dropped are reported through the status code protocol, with their number.
#include <gtest/gtest.h>

#include <cstring>

#include "maintenance/status_codes.h"
#include "tests/variable_smm/support/smi_machine.h"

namespace nvtest {
namespace {

class SmiReclaimReportTest : public SmiMachineTest {
 protected:
  // 0x8000 is 32768 bytes, less than the 40 * 1100 = 44000 the loop below offers, so the loop ends
  // on a refused write and stored holds the number that fitted.
  SmiReclaimReportTest() : SmiMachineTest(WriteMachineOptions{.MainSize = 0x8000}) {}
};

TEST_F(SmiReclaimReportTest, TheSecondPassReportsTheVariablesItDropped) {
  int stored = 0;
  for (; stored < 40; ++stored) {
    const std::u16string name = u"Keep" + std::u16string(1, static_cast<char16_t>(u'A' + stored));
    if (SmiSet(name, kOwnGuid, kNvBsRt, Fill(1100, 1)) != EFI_SUCCESS) break;
  }
  ASSERT_GT(stored, 10);
  const host::StatusCodeRecorder& codes = Platform().StatusCodes();
  // The refused write reported no drop; the smaller one below is what brings on the second pass.
  EXPECT_EQ(codes.Count(NVRAM_RECLAIM_DROPPED_TYPE, NVRAM_RECLAIM_DROPPED), 0u);

  ASSERT_EQ(SmiSet(u"Small", kOwnGuid, kNvBsRt, Fill(600, 2)), EFI_SUCCESS);
  ASSERT_EQ(codes.Count(NVRAM_RECLAIM_DROPPED_TYPE, NVRAM_RECLAIM_DROPPED), 1u);
  const host::StatusCodeReport& report = codes.Reports().back();
  NvramDroppedVariablesData data{};
  // The size is checked before the copy, which then cannot read past the report's bytes.
  ASSERT_EQ(report.Data.size(), sizeof(data));
  std::memcpy(&data, report.Data.data(), sizeof(data));
  EXPECT_EQ(data.Dropped, static_cast<UINT32>(stored)) << "no Keep variable is essential";
}

}  // namespace
}  // namespace nvtest
