// While the stored "SIBoardItemControl" starts with 1, 0, a write of the value 6
// to "BootFlow" reports success and writes nothing; every other write is made.
#include <gtest/gtest.h>

#include "tests/vendor_policies/vendor_machine.h"

namespace vptest {
namespace {

// Seeds "BootFlow" and the control variable, writes "BootFlow" through the driver, and reads it
// back. The write's status is success whether or not the filter drops it, so the read-back decides
// each case. One test varies the written value and the stored control, one sets the stored control
// against the one readers are served, and one covers a missing variable and a delete.
constexpr EFI_GUID kBootFlowGuid = MakeGuid("EF152FB4-7B2F-427D-BDB4-7E0A05826E64");
constexpr EFI_GUID kItemControlGuid = MakeGuid("0024FD50-3BC1-436C-BDDD-2C92515C1285");
constexpr EFI_GUID kFlagTableGuid = MakeGuid("4229A693-587D-45D7-BDC6-41ABBF4956F5");

using BootFlowWriteFilterTest = VendorMachineTest;

// This differs from every value the tests write, so reading it back proves that the write was
// dropped.
const Bytes kOldBootFlow = {2, 0, 0, 0};

TEST_F(BootFlowWriteFilterTest, OnlyTheValue6IsDroppedAndOnlyWhileTheStoredControlArmsTheFilter) {
  struct Case {
    const char* Name;
    std::optional<Bytes> Control;
    Bytes Written;
    bool Dropped;
  };
  // The value is taken from the first four bytes, little-endian: {6, 0, 0, 0, 9} still counts as
  // 6, {6, 1, 0, 0} is 0x106 and three bytes are too few. The control arms the filter at 2 and at
  // 31 bytes, but not at 1 or 32.
  const Case cases[] = {
      {"armed, 6", Value(31, {1, 0}), {6, 0, 0, 0}, true},
      {"armed, 6 with more bytes", Value(31, {1, 0}), {6, 0, 0, 0, 9}, true},
      {"armed, 5", Value(31, {1, 0}), {5, 0, 0, 0}, false},
      {"armed, 6 in 3 bytes", Value(31, {1, 0}), {6, 0, 0}, false},
      {"armed, 0x106", Value(31, {1, 0}), {6, 1, 0, 0}, false},
      {"armed by 2 bytes", Bytes{1, 0}, {6, 0, 0, 0}, true},
      {"control 1, 1", Value(31, {1, 1}), {6, 0, 0, 0}, false},
      {"control 0, 0", Value(31, {0, 0}), {6, 0, 0, 0}, false},
      {"control absent", std::nullopt, {6, 0, 0, 0}, false},
      {"control of 1 byte", Bytes{1}, {6, 0, 0, 0}, false},
      {"control of 32 bytes", Value(32, {1, 0}), {6, 0, 0, 0}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // Each case boots again, because "control absent" must not find the control an earlier case
    // stored.
    ASSERT_NO_FATAL_FAILURE(MakeAndBoot());
    ASSERT_NO_FATAL_FAILURE(Store(u"BootFlow", kBootFlowGuid, kOldBootFlow));
    ASSERT_NO_FATAL_FAILURE(Store(u"SIBoardItemControl", kItemControlGuid, c.Control));

    EXPECT_EQ(StatusText(Set(u"BootFlow", kBootFlowGuid, kNvBsRt, c.Written)),
              StatusText(EFI_SUCCESS));
    EXPECT_EQ(Read(u"BootFlow", kBootFlowGuid).Data, c.Dropped ? kOldBootFlow : c.Written);
  }
}

TEST_F(BootFlowWriteFilterTest, TheStoredControlArmsTheFilterNotTheRedirectedOne) {
  struct Case {
    const char* Name;
    Bytes Stored;
    Bytes Served;  // bytes 2.. of the flag table, what a reader of the control sees
    bool Dropped;
  };
  const Case cases[] = {
      {"stored disarmed, served armed", Value(31, {1, 1}), Value(31, {1, 0}), false},
      {"stored armed, served disarmed", Value(31, {1, 0}), Value(31, {1, 1}), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    ASSERT_NO_FATAL_FAILURE(MakeAndBoot());
    ASSERT_NO_FATAL_FAILURE(Store(u"BootFlow", kBootFlowGuid, kOldBootFlow));
    ASSERT_NO_FATAL_FAILURE(Store(u"SIBoardItemControl", kItemControlGuid, c.Stored));
    // The two leading bytes plus 31 served ones make the 33 bytes the read hook requires, and byte
    // 1 is set, so reads of the control are redirected.
    Bytes table{0, 1};
    table.insert(table.end(), c.Served.begin(), c.Served.end());
    ASSERT_NO_FATAL_FAILURE(Store(u"SIBoardFlagTable", kFlagTableGuid, table));
    // Without this check a case could pass with no redirection in force, and would then say
    // nothing about which control the filter consults.
    ASSERT_EQ(Read(u"SIBoardItemControl", kItemControlGuid).Data, c.Served);

    const Bytes six = {6, 0, 0, 0};
    EXPECT_EQ(StatusText(Set(u"BootFlow", kBootFlowGuid, kNvBsRt, six)), StatusText(EFI_SUCCESS));
    EXPECT_EQ(Read(u"BootFlow", kBootFlowGuid).Data, c.Dropped ? kOldBootFlow : six);
  }
}

TEST_F(BootFlowWriteFilterTest, ADroppedWriteCreatesNothingAndADeleteStillDeletes) {
  ASSERT_NO_FATAL_FAILURE(MakeAndBoot());
  ASSERT_NO_FATAL_FAILURE(Store(u"SIBoardItemControl", kItemControlGuid, Value(31, {1, 0})));
  EXPECT_EQ(StatusText(Set(u"BootFlow", kBootFlowGuid, kNvBsRt, {6, 0, 0, 0})),
            StatusText(EFI_SUCCESS));
  // With no earlier value to fall back on, a dropped write leaves the variable missing although
  // the caller was told it succeeded.
  EXPECT_EQ(StatusText(Read(u"BootFlow", kBootFlowGuid).Status), StatusText(EFI_NOT_FOUND));

  ASSERT_NO_FATAL_FAILURE(Store(u"BootFlow", kBootFlowGuid, kOldBootFlow));
  // Empty data is a delete in UEFI. The filter is still armed here, yet the delete goes through
  // because it carries no value 6.
  EXPECT_EQ(StatusText(Set(u"BootFlow", kBootFlowGuid, kNvBsRt, {})), StatusText(EFI_SUCCESS));
  EXPECT_EQ(StatusText(Read(u"BootFlow", kBootFlowGuid).Status), StatusText(EFI_NOT_FOUND));
}

}  // namespace
}  // namespace vptest
