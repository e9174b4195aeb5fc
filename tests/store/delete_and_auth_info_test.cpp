// DeleteRecord, DeleteVariableRecords and GetVariableAuthInfo.
#include <gtest/gtest.h>

#include "maintenance/memory_store_access.h"
#include "store/delete_record.h"
#include "store/variable_auth_info.h"
#include "tests/support/memory_store_test.h"
#include "tests/support/recording_store_access.h"

namespace nvtest {
namespace {

// Checks that deleting a variable and reading its authentication data work on the bytes of a store
// image held in memory. The deletion tests build a head record with one linked update, call
// DeleteRecord through an access table that records its calls, then inspect the image, the call
// list and the lookup result. The authentication tests build a record chain, open a store over a
// copy of it and compare the attributes, stamp and digest. Each fixture's store points into its
// own image, so the image is assigned first.
class DeleteRecordTest : public MemoryStoreTest {
 protected:
  void SetUp() override {
    MemoryStoreTest::SetUp();
    StoreImageBuilder b(512);
    b.Guid(0, kVendorA);
    const std::size_t head = b.HeadRecord(kValid | kAsciiName | kRuntime, 0, u"A", {1});
    update_ = b.UpdateRecord(kValid, {2});
    b.Link(head, update_);
    image_ = b.Image();
    ops_.SetBase(image_.data());
    store_ = WritableStore(image_, ops_.Ops());
  }

  Bytes image_;
  RecordingStoreAccess ops_;
  VariableStore store_{};
  std::size_t update_ = 0;
};

TEST_F(DeleteRecordTest, ClearsOnlyTheValidBitOfTheHead) {
  const Bytes before = image_;
  ASSERT_STATUS(EFI_SUCCESS, DeleteRecord(RecordAt(store_, 0), &store_));
  Bytes expected = before;
  // Byte 9 is Flags. The head was built as 0x80 | 0x02 | 0x01 = 0x83, so clearing kValid leaves
  // 0x03.
  expected[9] = 0x03;
  EXPECT_EQ(image_, expected) << "update records stay as they are";
  EXPECT_FALSE(ValueOf(store_, u"A", kVendorA).has_value());
  EXPECT_EQ(ops_.BitsSetViolations(), 0u);
}

TEST_F(DeleteRecordTest, Failures) {
  store_.Ops = nullptr;
  EXPECT_STATUS(EFI_UNSUPPORTED, DeleteRecord(RecordAt(store_, 0), &store_));
  store_.Ops = ops_.Ops();

  ops_.FailBeginWrite();
  EXPECT_STATUS(EFI_DEVICE_ERROR, DeleteRecord(RecordAt(store_, 0), &store_));
  // The single call is the refused BeginWrite; the earlier attempt without Ops left no call
  // behind.
  ASSERT_EQ(ops_.Calls().size(), 1u) << "no EndWrite when BeginWrite refused: " << Describe(ops_.Calls());
  EXPECT_EQ(image_[9], 0x83);
}

TEST_F(DeleteRecordTest, AFailedWriteIsReportedAfterEndWrite) {
  ops_.FailWrite(1);
  EXPECT_STATUS(EFI_DEVICE_ERROR, DeleteRecord(RecordAt(store_, 0), &store_));
  // BeginWrite, the failing write, then EndWrite at index 2: a write that was begun is closed even
  // when it fails.
  ASSERT_EQ(ops_.Calls().size(), 3u);
  EXPECT_EQ(ops_.Calls()[2].Call, AccessCall::EndWrite);
  // The head kept its valid bit, so the lookup still follows the chain to the update's value.
  EXPECT_EQ(ValueOf(store_, u"A", kVendorA), Bytes{2});
}

// A store written from outside that holds "Twice" three times (the third
// copy with its name stored as UCS-2), between other variables and one of the
// same name under another GUID.
class DeleteCopiesTest : public MemoryStoreTest {
 protected:
  void SetUp() override {
    MemoryStoreTest::SetUp();
    StoreImageBuilder b(512);
    b.Guid(0, kVendorA).Guid(1, kVendorB);
    first_ = b.HeadRecord(kValid | kAsciiName | kRuntime, 0, u"Twice", {1});
    b.HeadRecord(kValid | kAsciiName | kRuntime, 0, u"Other", {9});
    second_ = b.HeadRecord(kValid | kAsciiName | kRuntime, 0, u"Twice", {2});
    b.HeadRecord(kValid | kAsciiName | kRuntime, 1, u"Twice", {8});
    third_ = b.HeadRecord(kValid | kRuntime, 0, u"Twice", {3});
    image_ = b.Image();
    ops_.SetBase(image_.data());
    store_ = WritableStore(image_, ops_.Ops());
  }
  EFI_STATUS Delete() {
    return DeleteVariableRecords(RecordAt(store_, first_), u"Twice", &kVendorA, &store_);
  }

  Bytes image_;
  RecordingStoreAccess ops_;
  VariableStore store_{};
  std::size_t first_ = 0, second_ = 0, third_ = 0;
};

TEST_F(DeleteCopiesTest, NoCopyTakesTheDeletedVariablesPlace) {
  ASSERT_EQ(ValueOf(store_, u"Twice", kVendorA), Bytes{1});
  ASSERT_STATUS(EFI_SUCCESS, Delete());
  EXPECT_FALSE(ValueOf(store_, u"Twice", kVendorA).has_value());
  EXPECT_EQ(ValueOf(store_, u"Twice", kVendorB), Bytes{8});
  EXPECT_EQ(ValueOf(store_, u"Other", kVendorA), Bytes{9});
  // The later copies first, the one a lookup found last.
  const std::vector<LoggedCall> writes = ops_.WriteCalls();
  ASSERT_EQ(writes.size(), 3u) << Describe(ops_.Calls());
  EXPECT_EQ(writes[0].Offset, static_cast<std::ptrdiff_t>(second_ + 9));
  EXPECT_EQ(writes[1].Offset, static_cast<std::ptrdiff_t>(third_ + 9));
  EXPECT_EQ(writes[2].Offset, static_cast<std::ptrdiff_t>(first_ + 9));
}

TEST_F(DeleteCopiesTest, AFailedWriteLeavesTheValueALookupFinds) {
  for (std::size_t nth = 1; nth <= 3; ++nth) {
    SCOPED_TRACE(nth);
    SetUp();
    ops_.FailWrite(nth);
    EXPECT_STATUS(EFI_DEVICE_ERROR, Delete());
    // The copy a lookup finds goes last: whichever write fails, it still reads.
    EXPECT_EQ(ValueOf(store_, u"Twice", kVendorA), Bytes{1});
  }
  store_.Ops = nullptr;
  EXPECT_STATUS(EFI_UNSUPPORTED, Delete());
}

// ---------------------------------------------------------------------------

class VariableAuthInfoTest : public MemoryStoreTest {
 protected:
  static constexpr std::uint8_t kAuthFlags = kValid | kAsciiName | kRuntime | kAuthWrite | kExtTrailer;

  // The image is copied into the fixture so that store_ stays usable after the return. Since info
  // starts zeroed, a field the call leaves alone reads as 0.
  VariableAuthInfo InfoOf(StoreImageBuilder& b, UINT8 storeFlags) {
    image_ = b.Image();
    store_ = WritableStore(image_, &MemoryStoreAccess, storeFlags);
    VariableAuthInfo info{};
    GetVariableAuthInfo(RecordAt(store_, 0), &store_, &info);
    return info;
  }

  Bytes image_;
  VariableStore store_{};
};

TEST_F(VariableAuthInfoTest, PlainVariablesCarryOnlyTheNonVolatileBit) {
  for (const UINT8 storeFlags : {kMainStoreFlags, kVolatileStoreFlags}) {
    StoreImageBuilder b(256);
    b.Guid(0, kVendorA).HeadRecord(kValid | kAsciiName, 0, u"P", {1});
    const VariableAuthInfo info = InfoOf(b, storeFlags);
    EXPECT_EQ(info.Attributes, storeFlags == kMainStoreFlags ? 0x01 : 0x00);
    EXPECT_EQ(Bytes(info.AuthStamp, info.AuthStamp + 8), Bytes(8, 0));
    EXPECT_EQ(Bytes(info.AuthDigest, info.AuthDigest + 32), Bytes(32, 0));
  }
}

// The stamp comes from the chain's current record, the digest from the head.
TEST_F(VariableAuthInfoTest, StampOfTheCurrentRecordDigestOfTheHead) {
  struct Case {
    int Updates;
    std::uint64_t Stamp;
  };
  for (const Case c : {Case{0, 0x1111}, Case{1, 0x2222}, Case{2, 0x3333}}) {
    SCOPED_TRACE(c.Updates);
    StoreImageBuilder b(512);
    b.Guid(0, kVendorA);
    std::size_t last = b.HeadRecord(kAuthFlags, 0, u"K", {1}, AuthHeadTrailer(0x20, 0x1111, 0xD1));
    const std::uint64_t stamps[] = {0x2222, 0x3333};
    for (int i = 0; i < c.Updates; ++i) {
      const std::size_t next = b.UpdateRecord(kValid | kAuthWrite | kExtTrailer, {2},
                                              AuthUpdateTrailer(stamps[i]));
      b.Link(last, next);
      last = next;
    }
    // An update whose signature never reached the medium does not count.
    b.Unsign(b.UpdateRecord(kValid | kAuthWrite | kExtTrailer, {3}, AuthUpdateTrailer(0x9999)));
    const VariableAuthInfo info = InfoOf(b, kMainStoreFlags);
    // 0x20 from the head's ExtFlags plus 0x01 for the non-volatile store. The head's kRuntime flag
    // adds nothing here, unlike in GetRecordAttributes.
    EXPECT_EQ(info.Attributes, 0x21);
    std::uint64_t stamp = 0;
    std::memcpy(&stamp, info.AuthStamp, 8);
    EXPECT_EQ(stamp, c.Stamp);
    EXPECT_EQ(Bytes(info.AuthDigest, info.AuthDigest + 32), Bytes(32, 0xD1));
  }
}

TEST_F(VariableAuthInfoTest, NullStoreOrInfoIsIgnored) {
  StoreImageBuilder b(256);
  b.Guid(0, kVendorA).HeadRecord(kAuthFlags, 0, u"K", {1}, AuthHeadTrailer(0x10, 1, 0xD1));
  const VariableAuthInfo info = InfoOf(b, kMainStoreFlags);
  EXPECT_EQ(info.Attributes, 0x11);
  VariableAuthInfo untouched{};
  // The record itself would give 0x11, so a surviving 0x80 shows that nothing was written.
  untouched.Attributes = 0x80;
  GetVariableAuthInfo(RecordAt(store_, 0), nullptr, &untouched);
  EXPECT_EQ(untouched.Attributes, 0x80);
  GetVariableAuthInfo(RecordAt(store_, 0), &store_, nullptr);  // must not crash
}

}  // namespace
}  // namespace nvtest
