// The size limits of SetVariable: DataSize, the 16-bit record size, and a name
// that does not end within the target store.
#include <gtest/gtest.h>

#include "services/set_variable_core.h"
#include "tests/services/support/write_machine.h"

namespace nvtest {
namespace {

// A main store larger than the largest record, so that only the record size limits.
class LimitsTest : public WriteMachineTest {
 protected:
  LimitsTest()
      : WriteMachineTest(WriteMachineOptions{.MainSize = 0x20000, .VolatileSize = 0x8000}) {}
};

// The core refuses more than 0xFFFF bytes before it looks at anything else
// (here: a null name), and takes 0xFFFF on to its other checks.
TEST_F(LimitsTest, DataSizeAbove0xFFFFIsRefusedFirst) {
  Bytes data(0x10000, 0x11);
  EFI_GUID guid = kOwnGuid;
  EXPECT_STATUS(EFI_OUT_OF_RESOURCES,
                SetVariableCore(nullptr, &guid, kNvBsRt, 0x10000, data.data()));
  EXPECT_STATUS(EFI_INVALID_PARAMETER,
                SetVariableCore(nullptr, &guid, kNvBsRt, 0xFFFF, data.data()));
}

// Attributes 0 delete whatever the size: up to the limit.
TEST_F(LimitsTest, ADeleteWithDataStillHonoursTheLimit) {
  Bytes data(0x10000, 0x11);
  ASSERT_STATUS(EFI_SUCCESS, Set(u"Var", kOwnGuid, kNvBsRt, Fill(4, 1)));
  EXPECT_STATUS(EFI_OUT_OF_RESOURCES,
                SetSized(Layer::Entry, u"Var", kOwnGuid, 0, 0x10000, data.data()));
  EXPECT_EQ(Get(u"Var", kOwnGuid), Fill(4, 1));
  EXPECT_STATUS(EFI_SUCCESS, SetSized(Layer::Entry, u"Var", kOwnGuid, 0, 0xFFFF, data.data()));
  EXPECT_EQ(Get(u"Var", kOwnGuid), std::nullopt);
}

// "Big" stored one byte per character: header 10, GUID index 1, name 4.
constexpr std::size_t kLargestValue = NVAR_MAX_SIZE - 10 - 1 - 4;

TEST_F(LimitsTest, ARecordMayNotExceed0xFFFEBytes) {
  const std::size_t before = FreeOffset(Main());
  for (std::size_t size : {kLargestValue + 1, std::size_t{0xFFFF}}) {
    SCOPED_TRACE(size);
    EXPECT_STATUS(EFI_OUT_OF_RESOURCES, Set(u"Big", kOwnGuid, kNvBsRt, Bytes(size, 0x22)));
    EXPECT_EQ(Get(u"Big", kOwnGuid), std::nullopt);
    EXPECT_EQ(FreeOffset(Main()), before);
  }
  ASSERT_STATUS(EFI_SUCCESS, Set(u"Big", kOwnGuid, kNvBsRt, Bytes(kLargestValue, 0x22)));
  EXPECT_EQ(Get(u"Big", kOwnGuid), Bytes(kLargestValue, 0x22));
  // An append that would make the value longer than a record can hold.
  EXPECT_STATUS(EFI_OUT_OF_RESOURCES, Set(u"Big", kOwnGuid, kNvBsRt | kAppend, Bytes(16, 0x33)));
  EXPECT_EQ(Get(u"Big", kOwnGuid), Bytes(kLargestValue, 0x22));
}

// The name's UCS-2 size is bounded by the target store's size: one unit more
// is refused before anything else; at the bound the name is looked at no
// further, and stored one byte per character it still fits.
TEST_F(LimitsTest, ANameThatDoesNotEndWithinTheStoreIsRefused) {
  const std::u16string tooLong(Volatile().Size / 2, u'N');  // terminator just past the store
  EXPECT_STATUS(EFI_OUT_OF_RESOURCES, Set(tooLong, kOwnGuid, kBsRt, Fill(4, 1)));
  EXPECT_EQ(FreeOffset(Volatile()), 0u);
  const std::u16string atTheBound(Volatile().Size / 2 - 1, u'N');
  EXPECT_STATUS(EFI_SUCCESS, Set(atTheBound, kOwnGuid, kBsRt, Fill(4, 1)));
  EXPECT_EQ(Get(atTheBound, kOwnGuid), Fill(4, 1));
}

}  // namespace
}  // namespace nvtest
