// SetVariable on a main store that cannot take the write in place: the
// reclaim makes room from deleted and superseded records, or the write fails
// and every variable stays as it was.
#include <gtest/gtest.h>

#include <map>

#include "tests/services/support/write_machine.h"

namespace nvtest {
namespace {

constexpr std::size_t kValueSize = 2000;

std::u16string NameOf(int i) {
  std::u16string name = u"Fill";
  name += static_cast<char16_t>(u'A' + i / 26);
  name += static_cast<char16_t>(u'a' + i % 26);
  return name;
}

class FullStoreTest : public WriteMachineTest {
 protected:
  // Creates variables of kValueSize bytes until fewer than `leave` bytes of room remain.
  void FillMainStore(std::size_t leave) {
    for (int i = 0; RoomLeft(Main()) >= leave + kValueSize + 32; ++i) {
      const std::u16string name = NameOf(i);
      ASSERT_STATUS(EFI_SUCCESS,
                    Set(name, kOwnGuid, kNvBsRt, Fill(kValueSize, static_cast<UINT8>(i))));
      expected_[name] = Fill(kValueSize, static_cast<UINT8>(i));
    }
  }

  void ExpectEveryVariable() {
    for (const auto& [name, value] : expected_) {
      SCOPED_TRACE(Narrow(name));
      EXPECT_EQ(Get(name, kOwnGuid), value);
    }
  }

  std::map<std::u16string, Bytes> expected_;
};

TEST_F(FullStoreTest, DeletedRecordsAreReclaimedForANewVariable) {
  ASSERT_NO_FATAL_FAILURE(FillMainStore(0));
  ASSERT_LT(RoomLeft(Main()), kValueSize + 32);
  for (int i : {1, 3}) {
    ASSERT_STATUS(EFI_SUCCESS, Set(NameOf(i), kOwnGuid, 0, {}));
    expected_.erase(NameOf(i));
  }
  const std::size_t used = FreeOffset(Main());
  Flash().ResetCounters();
  EXPECT_STATUS(EFI_SUCCESS, Set(u"Newcomer", kOwnGuid, kNvBsRt, Fill(kValueSize, 99)));
  expected_[u"Newcomer"] = Fill(kValueSize, 99);
  EXPECT_GT(Flash().Counters().BlocksErased, 0u) << "the store was rewritten";
  EXPECT_LT(FreeOffset(Main()), used + kValueSize) << "the deleted records are gone";
  ExpectEveryVariable();
  ASSERT_NO_FATAL_FAILURE(Reboot());
  ExpectEveryVariable();
}

// Each update leaves the superseded value behind; many updates fill the store
// many times over, and each reclaim drops the old values.
TEST_F(FullStoreTest, SupersededValuesAreReclaimedForAnUpdate) {
  ASSERT_STATUS(EFI_SUCCESS, Set(u"Steady", kOwnGuid, kNvBsRt, Fill(300, 7)));
  expected_[u"Steady"] = Fill(300, 7);
  for (int round = 0; round < 120; ++round) {
    const Bytes value = Fill(1500, static_cast<UINT8>(round));
    ASSERT_STATUS(EFI_SUCCESS, Set(u"Churn", kOwnGuid, kNvBsRt, value)) << "round " << round;
    expected_[u"Churn"] = value;
  }
  ExpectEveryVariable();
  ASSERT_NO_FATAL_FAILURE(Reboot());
  ExpectEveryVariable();
}

TEST_F(FullStoreTest, AWriteThatDoesNotFitEvenAfterTheReclaimChangesNothing) {
  ASSERT_NO_FATAL_FAILURE(FillMainStore(0));
  const Bytes image = MainImage();
  // A new variable, and an update that grows an existing one past the room left.
  EXPECT_STATUS(EFI_OUT_OF_RESOURCES, Set(u"Newcomer", kOwnGuid, kNvBsRt, Fill(kValueSize, 99)));
  EXPECT_STATUS(EFI_OUT_OF_RESOURCES,
                Set(NameOf(0), kOwnGuid, kNvBsRt | kAppend, Fill(kValueSize, 98)));
  EXPECT_EQ(Get(u"Newcomer", kOwnGuid), std::nullopt);
  ExpectEveryVariable();
  EXPECT_TRUE(MainImage() == image) << "the store image is as it was";
  ASSERT_NO_FATAL_FAILURE(Reboot());
  ExpectEveryVariable();
  EXPECT_EQ(Get(u"Newcomer", kOwnGuid), std::nullopt);
}

// A full volatile store is compacted the same way.
TEST_F(FullStoreTest, TheVolatileStoreIsReclaimedToo) {
  for (int round = 0; round < 60; ++round) {
    ASSERT_STATUS(EFI_SUCCESS,
                  Set(u"Churn", kOwnGuid, kBsRt, Fill(1500, static_cast<UINT8>(round))))
        << "round " << round;
  }
  EXPECT_EQ(Get(u"Churn", kOwnGuid), Fill(1500, 59));
  EXPECT_LT(RecordsFrom(Volatile(), 0), 60u) << "superseded values were dropped";
}

}  // namespace
}  // namespace nvtest
