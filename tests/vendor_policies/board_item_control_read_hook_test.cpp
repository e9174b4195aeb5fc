// While "SIBoardFlagTable" byte 1 is set, "SIBoardItemControl" reads as bytes
// 2..32 of the flag table, with its attributes; a table of any other size than
// 33 bytes is not served from.
#include <gtest/gtest.h>

#include "tests/vendor_policies/vendor_machine.h"

namespace vptest {
namespace {

// Stores a control variable and a flag table on a booted machine, reads the control back, and
// tells from data and attributes which of the two answered. The first test walks the table's size
// and byte 1 with a control stored. The second stores none, so its answers can come from the table
// alone.
constexpr EFI_GUID kItemControlGuid = MakeGuid("0024FD50-3BC1-436C-BDDD-2C92515C1285");
constexpr EFI_GUID kFlagTableGuid = MakeGuid("4229A693-587D-45D7-BDC6-41ABBF4956F5");

using BoardItemControlReadHookTest = VendorMachineTest;

TEST_F(BoardItemControlReadHookTest, TheFlagTableIsServedOnlyWhileByte1IsSetAndItHolds33Bytes) {
  struct Case {
    const char* Name;
    std::optional<Bytes> Table;
    UINT32 TableAttributes;
    bool Served;
  };
  // Sizes 32 and 34 bracket the accepted 33. The 0x80 row shows that byte 1 counts as set for a
  // non-zero value other than 1, and its kBs attributes differ from the other served row's.
  const Case cases[] = {
      {"table absent", std::nullopt, kNvBsRt, false},
      {"byte 1 is 0", Value(33, {1, 0}), kNvBsRt, false},
      {"table of 32 bytes", Value(32, {0, 1}), kNvBsRt, false},
      {"table of 34 bytes", Value(34, {0, 1}), kNvBsRt, false},
      {"table of 2 bytes", Bytes{0, 1}, kNvBsRt, false},
      {"byte 1 set", Value(33, {0, 1}), kNvBsRt, true},
      {"byte 1 set, boot services only", Value(33, {0, 0x80}), kBs, true},
  };
  // This has 31 bytes, as many as a 33-byte table serves (33 - 2), so size cannot tell the sources
  // apart; contents and the kNvBs attributes do.
  const Bytes stored = Value(31, {0xEE});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    ASSERT_NO_FATAL_FAILURE(MakeAndBoot());
    ASSERT_NO_FATAL_FAILURE(Store(u"SIBoardItemControl", kItemControlGuid, stored, kNvBs));
    ASSERT_NO_FATAL_FAILURE(Store(u"SIBoardFlagTable", kFlagTableGuid, c.Table, c.TableAttributes));

    const Answer answer = Read(u"SIBoardItemControl", kItemControlGuid);
    ASSERT_EQ(StatusText(answer.Status), StatusText(EFI_SUCCESS));
    if (c.Served) {
      EXPECT_EQ(answer.Data, Bytes(c.Table->begin() + 2, c.Table->end()));
      EXPECT_EQ(answer.Attributes, c.TableAttributes);
    } else {
      EXPECT_EQ(answer.Data, stored);
      EXPECT_EQ(answer.Attributes, kNvBs);
    }
  }
}

TEST_F(BoardItemControlReadHookTest, ServedWithoutAStoredVariableAndTellsASmallBufferItsSize) {
  ASSERT_NO_FATAL_FAILURE(MakeAndBoot());
  const Bytes table = Value(33, {0, 1});
  ASSERT_NO_FATAL_FAILURE(Store(u"SIBoardFlagTable", kFlagTableGuid, table));
  const Answer small = Read(u"SIBoardItemControl", kItemControlGuid, 10);
  EXPECT_EQ(StatusText(small.Status), StatusText(EFI_BUFFER_TOO_SMALL));
  // The size reported is that of the served part, 33 - 2 = 31, not that of the whole table.
  EXPECT_EQ(small.Size, 31u);
  const Answer exact = Read(u"SIBoardItemControl", kItemControlGuid, 31);
  EXPECT_EQ(StatusText(exact.Status), StatusText(EFI_SUCCESS));
  EXPECT_EQ(exact.Data, Bytes(table.begin() + 2, table.end()));
}

}  // namespace
}  // namespace vptest
