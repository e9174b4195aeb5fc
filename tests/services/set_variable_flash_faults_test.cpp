// SetVariable when flash misbehaves: a failed program leaves the old value or
// the new one, and the status says which; a store that cannot take an append
// is rewritten, but only for a write that is allowed and changes something.
#include <gtest/gtest.h>

#include "maintenance/store_rewrite.h"
#include "store/torn_link.h"
#include "tests/services/support/write_machine.h"

namespace nvtest {
namespace {

const Bytes kOld = Fill(40, 1);
const Bytes kNew = Fill(40, 2);

class FlashFaultTest : public WriteMachineTest, public ::testing::WithParamInterface<int> {};

// The n-th flash write of the update fails: the header, the data, the
// signature, the link to the new record, or (past the end) none.
TEST_P(FlashFaultTest, AFailedUpdateLeavesOneWholeValue) {
  ASSERT_STATUS(EFI_SUCCESS, Set(u"Var", kOwnGuid, kNvBsRt, kOld));
  ASSERT_STATUS(EFI_SUCCESS, Set(u"Other", kOwnGuid, kNvBsRt, Fill(8, 3)));
  Flash().ArmFault(host::FlashOperation::Write,
                   host::FlashFault{.FailingCall = static_cast<std::uint64_t>(GetParam())});
  const EFI_STATUS status = Set(u"Var", kOwnGuid, kNvBsRt, kNew);
  Flash().DisarmFaults();
  ASSERT_TRUE(status == EFI_SUCCESS || status == EFI_DEVICE_ERROR) << StatusText(status);
  const Bytes& expected = status == EFI_SUCCESS ? kNew : kOld;
  EXPECT_EQ(Get(u"Var", kOwnGuid), expected);
  EXPECT_EQ(Get(u"Other", kOwnGuid), Fill(8, 3));
  // What the store shows is what flash holds.
  ASSERT_NO_FATAL_FAILURE(Reboot());
  EXPECT_EQ(Get(u"Var", kOwnGuid), expected);
  EXPECT_EQ(Get(u"Other", kOwnGuid), Fill(8, 3));
  // And the store takes the next write.
  EXPECT_STATUS(EFI_SUCCESS, Set(u"Var", kOwnGuid, kNvBsRt, Fill(40, 9)));
  EXPECT_EQ(Get(u"Var", kOwnGuid), Fill(40, 9));
}

INSTANTIATE_TEST_SUITE_P(WriteCall, FlashFaultTest, ::testing::Values(1, 2, 3, 4, 5));

// The same with the failing write programming one or two of its bytes first:
// on the link, that leaves a torn link far beyond the records. The record it
// should have linked stays where the next record would go, so the write is
// finished by a rewrite and no later append of this boot can reach the link.
TEST_P(FlashFaultTest, APartlyProgrammedWriteLeavesNoLinkBeyondTheRecords) {
  ASSERT_STATUS(EFI_SUCCESS, Set(u"Var", kOwnGuid, kNvBsRt, kOld));
  for (const std::uint64_t done : {1u, 2u}) {
    Flash().ArmFault(host::FlashOperation::Write,
                     host::FlashFault{.FailingCall = static_cast<std::uint64_t>(GetParam()),
                                      .DoneBeforeFailure = done});
    const EFI_STATUS status = Set(u"Var", kOwnGuid, kNvBsRt, kNew);
    Flash().DisarmFaults();
    ASSERT_TRUE(status == EFI_SUCCESS || status == EFI_DEVICE_ERROR) << StatusText(status);
    EXPECT_FALSE(HasLinkAtOrPastFreeStart(&Main())) << "after " << done << " bytes";
    EXPECT_EQ(Get(u"Var", kOwnGuid), status == EFI_SUCCESS ? kNew : kOld);
    ASSERT_STATUS(EFI_SUCCESS, Set(u"Var", kOwnGuid, kNvBsRt, kOld));
  }
}

TEST_F(WriteMachineTest, AFailedDeleteIsADeviceError) {
  ASSERT_STATUS(EFI_SUCCESS, Set(u"Var", kOwnGuid, kNvBsRt, kOld));
  Flash().ArmFault(host::FlashOperation::Write, host::FlashFault{});
  EXPECT_STATUS(EFI_DEVICE_ERROR, Set(u"Var", kOwnGuid, 0, {}));
  Flash().DisarmFaults();
  EXPECT_EQ(Get(u"Var", kOwnGuid), kOld);
}

// A byte programmed where the next record would go: the store fails the
// clean test and a write that needs a record rewrites it first.
class NotReadyTest : public WriteMachineTest {
 protected:
  void SetUp() override {
    WriteMachineTest::SetUp();
    ASSERT_STATUS(EFI_SUCCESS, Set(u"Var", kOwnGuid, kNvBsRt, kOld));
    const StoreAccessOps* ops = Main().Ops;
    const UINT8 stray = 0x00;
    UINT8* at = Main().FreeStart + 4;
    ASSERT_TRUE(ops->BeginWrite(ops, at, 1));
    ASSERT_TRUE(ops->WriteRange(ops, at, 1, &stray));
    ASSERT_TRUE(ops->EndWrite(ops, at, 1));
    ASSERT_FALSE(IsReadyForAppend(&Main()));
    Flash().ResetCounters();
  }
};

TEST_F(NotReadyTest, AnAttributeChangeIsRefusedWithoutARewrite) {
  EXPECT_STATUS(EFI_INVALID_PARAMETER, Set(u"Var", kOwnGuid, kNvBs, kNew));
  EXPECT_EQ(Flash().Counters().BlocksErased, 0u);
  UINT32 attributes = 0;
  EXPECT_EQ(Get(u"Var", kOwnGuid, &attributes), kOld);
  EXPECT_EQ(attributes, kNvBsRt);
}

TEST_F(NotReadyTest, AnUnchangedValueCostsNoRewrite) {
  EXPECT_STATUS(EFI_SUCCESS, Set(u"Var", kOwnGuid, kNvBsRt, kOld));
  EXPECT_EQ(Flash().Counters().BlocksErased, 0u);
  EXPECT_EQ(Flash().Counters().BytesProgrammed, 0u);
}

TEST_F(NotReadyTest, ANewValueIsWrittenByRewritingTheStore) {
  EXPECT_STATUS(EFI_SUCCESS, Set(u"Var", kOwnGuid, kNvBsRt, kNew));
  EXPECT_GT(Flash().Counters().BlocksErased, 0u);
  EXPECT_EQ(Get(u"Var", kOwnGuid), kNew);
  EXPECT_TRUE(IsReadyForAppend(&Main()));
  ASSERT_STATUS(EFI_SUCCESS, Set(u"Next", kOwnGuid, kNvBsRt, Fill(4, 5)));
  ASSERT_NO_FATAL_FAILURE(Reboot());
  EXPECT_EQ(Get(u"Var", kOwnGuid), kNew);
  EXPECT_EQ(Get(u"Next", kOwnGuid), Fill(4, 5));
}

}  // namespace
}  // namespace nvtest
