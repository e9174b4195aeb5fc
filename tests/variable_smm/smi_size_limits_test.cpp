// The size limits as a caller of the communication SMI meets them: an update
// that no head record could hold is refused and leaves the store compactable,
// and the MaximumVariableSize that QueryVariableInfo reports is what a new
// variable under a new GUID can take, to the byte.
#include <gtest/gtest.h>

#include <utility>

#include "tests/variable_smm/support/smi_machine.h"

namespace nvtest {
namespace {

inline constexpr EFI_GUID kOtherGuid = MakeGuid("9B2E4D70-1C6A-4B38-8F05-6A7D2C9E1F43");

// Both stores larger than the largest record.
class SmiSizeLimitsTest : public SmiMachineTest {
 protected:
  SmiSizeLimitsTest()
      : SmiMachineTest(WriteMachineOptions{.MainSize = 0x20000, .VolatileSize = 0x20000}) {}

  // MaximumVariableSize as the SMI reports it.
  UINT64 SmiLargest(UINT32 attributes) {
    const Delivery query = Send(QueryBlock(attributes));
    EXPECT_EQ(query.Status(), EFI_SUCCESS);
    return Get64(query.Block, 0x20);
  }
};

TEST_F(SmiSizeLimitsTest, AnUpdateNoHeadRecordCouldHoldIsRefused) {
  // "A" one byte per character: header 10, GUID index 1, name 2.
  const std::size_t tooLarge = NVAR_MAX_SIZE - 10 - 1 - 2 + 1;
  // A name lives in one store only: each store gets its own GUID.
  for (const auto& [attributes, guid] : {std::pair{kNvBsRt, kOwnGuid}, std::pair{kBsRt, kOtherGuid}}) {
    SCOPED_TRACE(attributes);
    ASSERT_EQ(SmiSet(u"A", guid, attributes, {1}), EFI_SUCCESS);
    EXPECT_EQ(SmiSet(u"A", guid, attributes, Fill(tooLarge, 2)), EFI_OUT_OF_RESOURCES);
    EXPECT_EQ(Get(u"A", guid), Bytes{1});
    EXPECT_EQ(Send(QueryBlock(attributes)).Status(), EFI_SUCCESS) << "the store still compacts";
    for (std::uint8_t round = 0; round < 6; ++round) {
      ASSERT_EQ(SmiSet(u"Churn", guid, attributes, Fill(30000, round)), EFI_SUCCESS)
          << "round " << int{round};
    }
  }
}

TEST_F(SmiSizeLimitsTest, TheReportedMaximumFitsToTheByte) {
  static constexpr EFI_GUID kNewGuid = MakeGuid("3D8A6C21-57B0-4F9E-A4C3-81E2D6F05B97");
  const std::u16string name = u"\u0100";  // stored in UCS-2: 4 bytes, as callers count it
  for (const auto& [attributes, guid] : {std::pair{kNvBs, kOwnGuid}, std::pair{kBs, kOtherGuid}}) {
    SCOPED_TRACE(attributes);
    // Empty (the record limit counts), then with less than 64 KiB free.
    for (const std::size_t filler : {std::size_t{0}, std::size_t{0x9000}}) {
      SCOPED_TRACE(filler);
      for (std::size_t at = 0; at < filler; at += 0x3000) {
        const std::u16string fillName = u"Fill" + std::u16string(1, static_cast<char16_t>(u'A' + at / 0x3000));
        ASSERT_EQ(SmiSet(fillName, guid, attributes, Fill(0x3000, 9)), EFI_SUCCESS);
      }
      const UINT64 data = SmiLargest(attributes) - 4;
      EXPECT_EQ(SmiSet(name, kNewGuid, attributes, Bytes(data + 1, 0x4E)), EFI_OUT_OF_RESOURCES);
      ASSERT_EQ(SmiSet(name, kNewGuid, attributes, Bytes(data, 0x4E)), EFI_SUCCESS);
      ASSERT_EQ(SmiSet(name, kNewGuid, attributes, {}), EFI_SUCCESS);
    }
  }
}

}  // namespace
}  // namespace nvtest
