// A write that fails part-way: the writers report EFI_DEVICE_ERROR and
// RecoverFailedWrite leaves FreeStart and LastRecordSize so that either the
// store takes the next record without touching programmed bytes, or it fails
// the store-clean test and gets rewritten. The previous value stays readable.
#include <gtest/gtest.h>

#include <memory>

#include "maintenance/store_rewrite.h"
#include "store/variable_lookup.h"
#include "store/write_head_record.h"
#include "store/write_update_record.h"
#include "tests/support/memory_store_test.h"
#include "tests/support/recording_store_access.h"

namespace nvtest {
namespace {

constexpr std::size_t kFree = 14;      // after the store's record "A" {0x11}
constexpr std::size_t kHeadSize = 18;  // "Bc" {1, 2, 3, 4}: 10 + 1 + 3 + 4
constexpr std::size_t kUpdateSize = 12;  // update of "A" to {0x22, 0x33}

struct FailureCase {
  const char* What;
  bool FailBeginWrite;
  std::size_t FailingWrite;  // 1-based among the record's WriteRange calls
  std::size_t Programmed;    // leading bytes of that write that reached the medium
  std::size_t FreeStart;     // offsets after the failure
  UINT16 LastRecordSize;
  bool ReadyForAppend;
};

class RecoverFailedWriteTest : public MemoryStoreTest {
 protected:
  void SetUp() override {
    MemoryStoreTest::SetUp();
    StoreImageBuilder b(512);
    b.Guid(0, kVendorA);
    b.HeadRecord(kValid | kAsciiName | kRuntime, 0, u"A", {0x11});
    pristine_ = b.Image();
  }
  void Open() {
    image_ = pristine_;
    ops_ = std::make_unique<RecordingStoreAccess>(image_.data());
    store_ = WritableStore(image_, ops_->Ops());
  }
  void Arm(const FailureCase& c) {
    if (c.FailBeginWrite) ops_->FailBeginWrite();
    if (c.FailingWrite != 0) ops_->FailWrite(c.FailingWrite, c.Programmed);
  }
  std::size_t Offset(const UINT8* p) const { return static_cast<std::size_t>(p - store_.Base); }

  // After a failure that left the store ready, the next variable goes to
  // FreeStart, and a fresh scan of the image agrees with the descriptor.
  void ExpectNextAppendLandsAtFreeStart() {
    const std::size_t at = Offset(store_.FreeStart);
    ASSERT_STATUS(EFI_SUCCESS, PutVariable(store_, u"N", kVendorA, {0x77}));
    EXPECT_EQ(Offset(reinterpret_cast<UINT8*>(FindVariableInStore(u"N", &kVendorA, nullptr,
                                                                    &store_))),
              at);
    const VariableStore rescanned = DescribeStore(image_, kMainStoreFlags);
    EXPECT_EQ(Offset(rescanned.FreeStart), Offset(store_.FreeStart));
    EXPECT_EQ(ValueOf(rescanned, u"N", kVendorA), Bytes{0x77});
    EXPECT_EQ(ValueOf(rescanned, u"A", kVendorA), Bytes{0x11});
  }

  Bytes pristine_;
  Bytes image_;
  std::unique_ptr<RecordingStoreAccess> ops_;
  VariableStore store_{};
};

TEST_F(RecoverFailedWriteTest, HeadRecordFailures) {
  // Writes: 1 header, 2 index, 3-5 name, 6 data, 7 signature.
  const FailureCase cases[] = {
      {"BeginWrite refused", true, 0, 0, kFree, 14, true},
      {"header, nothing programmed", false, 1, 0, kFree, 14, true},
      {"header cut after its Size byte", false, 1, 5, kFree + 4, kHeadSize, false},
      {"data", false, 6, 0, kFree + kHeadSize, 0, true},
      {"signature, nothing programmed", false, 7, 0, kFree + kHeadSize, 0, true},
      {"signature programmed but reported failed", false, 7, 4, kFree, kHeadSize, false},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.What);
    Open();
    Arm(c);
    const UINT8 data[] = {1, 2, 3, 4};
    EXPECT_STATUS(EFI_DEVICE_ERROR, WriteHeadRecord(u"Bc", &kVendorA, kNvBsRt, 4, data, &store_,
                                                    nullptr, nullptr, nullptr, 0));
    EXPECT_EQ(Offset(store_.FreeStart), c.FreeStart);
    EXPECT_EQ(store_.LastRecordSize, c.LastRecordSize);
    EXPECT_EQ(IsReadyForAppend(&store_), c.ReadyForAppend);
    EXPECT_FALSE(ValueOf(store_, u"Bc", kVendorA).has_value());
    EXPECT_EQ(ValueOf(store_, u"A", kVendorA), Bytes{0x11});
    EXPECT_EQ(ops_->Calls().back().Call, AccessCall::EndWrite) << "EndWrite after any failure";
    if (c.ReadyForAppend) ExpectNextAppendLandsAtFreeStart();
  }
}

TEST_F(RecoverFailedWriteTest, UpdateRecordFailures) {
  // Writes: 1 header, 2 data, 3 signature, 4 link.
  const FailureCase cases[] = {
      {"data", false, 2, 0, kFree + kUpdateSize, 0, true},
      {"signature", false, 3, 0, kFree + kUpdateSize, 0, true},
      {"link left erased", false, 4, 0, kFree, kUpdateSize, false},
      {"link torn after one byte", false, 4, 1, kFree, kUpdateSize, false},
      {"link programmed but reported failed", false, 4, 3, kFree, kUpdateSize, false},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.What);
    Open();
    Arm(c);
    NvarRecord* head = RecordAt(store_, 0);
    const UINT8 data[] = {0x22, 0x33};
    EXPECT_STATUS(EFI_DEVICE_ERROR, WriteUpdateRecord(head, 2, kNvBsRt, 2, data, head, nullptr,
                                                      &store_, store_.Ops));
    EXPECT_EQ(Offset(store_.FreeStart), c.FreeStart);
    EXPECT_EQ(store_.LastRecordSize, c.LastRecordSize);
    EXPECT_EQ(IsReadyForAppend(&store_), c.ReadyForAppend);
    EXPECT_EQ(ValueOf(store_, u"A", kVendorA), Bytes{0x11}) << "the old value stays current";
    if (c.ReadyForAppend) ExpectNextAppendLandsAtFreeStart();
  }
}

// The GUID table entry of a new GUID counts even when its write failed: it may
// hold programmed bits, so the next new GUID takes the entry after it.
TEST_F(RecoverFailedWriteTest, AFailedGuidEntryIsNeverReused) {
  Open();
  ops_->FailWrite(2, 4);  // 1 header, 2 GUID entry
  const UINT8 data[] = {1};
  EXPECT_STATUS(EFI_DEVICE_ERROR, WriteHeadRecord(u"G", &kVendorB, kNvBsRt, 1, data, &store_,
                                                  nullptr, nullptr, nullptr, 0));
  EXPECT_EQ(store_.GuidCount, 2);
  EXPECT_EQ(Offset(store_.FreeStart), kFree + 14);
  EXPECT_EQ(store_.LastRecordSize, 0);
  ASSERT_TRUE(IsReadyForAppend(&store_));

  ASSERT_STATUS(EFI_SUCCESS, PutVariable(store_, u"G", kVendorC, {2}));
  EXPECT_EQ(store_.GuidCount, 3);
  EXPECT_EQ(std::memcmp(store_.GuidTableTop - 32, &kVendorC, 16), 0);
  EXPECT_EQ(ValueOf(store_, u"G", kVendorC), Bytes{2});
  EXPECT_EQ(ops_->BitsSetViolations(), 0u);
}

}  // namespace
}  // namespace nvtest
