// IsReadyForAppend: the store-clean test that decides whether SetVariable may
// append or must rewrite the store first.
#include <gtest/gtest.h>

#include <functional>

#include "maintenance/store_rewrite.h"
#include "tests/support/memory_store_test.h"

namespace nvtest {
namespace {

// Opens a fresh 512-byte store for each case, makes one change to its bytes or its descriptor, and
// checks what IsReadyForAppend answers. The descriptor points into the image, so a byte changed
// after Open is seen without a new scan, while FreeStart and the GUID count stay as they were when
// opened.
class ReadyForAppendTest : public MemoryStoreTest {
 public:  // the cases below change the store through the fixture
  void Open(bool withRecord) {
    StoreImageBuilder b(512);
    if (withRecord) b.Guid(0, kVendorA).HeadRecord(kValid | kAsciiName, 0, u"A", {1});
    image_ = b.Image();
    // Comes after image_ is assigned, because the descriptor keeps pointers into that buffer.
    store_ = WritableStore(image_);
  }
  std::size_t Free() const { return static_cast<std::size_t>(store_.FreeStart - store_.Base); }
  std::size_t NextGuid() const {
    // Entries take 16 bytes and the table grows downwards: the next one starts at GuidTableTop in
    // an empty store and 16 bytes lower once one GUID is stored.
    return static_cast<std::size_t>(store_.GuidTableTop - 16 * store_.GuidCount - store_.Base);
  }

  Bytes image_;
  VariableStore store_{};
};

TEST_F(ReadyForAppendTest, ThreeConditions) {
  struct Case {
    const char* What;
    bool WithRecord;
    std::function<void(ReadyForAppendTest&)> Change;
    bool Ready;
  };
  // A single cleared bit is enough to count as programmed: 0xFE instead of 0xFF in the signature's
  // last byte makes the store unready.
  const Case cases[] = {
      {"as opened", true, [](ReadyForAppendTest&) {}, true},
      {"empty store", false, [](ReadyForAppendTest&) {}, true},
      {"no last record to check", true, [](ReadyForAppendTest& t) { t.store_.LastRecordSize = 0; },
       true},
      {"last record size leads to no record", true,
       [](ReadyForAppendTest& t) { t.store_.LastRecordSize = 5; }, false},
      {"last record no longer valid", true, [](ReadyForAppendTest& t) { t.image_[0] = 0; }, false},
      {"signature byte at FreeStart programmed", true,
       [](ReadyForAppendTest& t) { t.image_[t.Free() + 3] = 0xFE; }, false},
      {"Size at FreeStart programmed", true,
       [](ReadyForAppendTest& t) { t.image_[t.Free() + 5] = 0x7F; }, false},
      {"Next at FreeStart programmed (not looked at)", true,
       [](ReadyForAppendTest& t) { t.image_[t.Free() + 6] = 0x00; }, true},
      {"next GUID entry started", true,
       [](ReadyForAppendTest& t) { t.image_[t.NextGuid()] = 0x00; }, false},
      {"next GUID entry started in an empty store", false,
       [](ReadyForAppendTest& t) { t.image_[t.NextGuid() + 3] = 0x00; }, false},
      {"next GUID entry beyond its first 4 bytes (not looked at)", true,
       [](ReadyForAppendTest& t) { t.image_[t.NextGuid() + 4] = 0x00; }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    // Reopened every time, since the previous case left its damage in the image or the descriptor.
    Open(c.WithRecord);
    c.Change(*this);
    EXPECT_EQ(IsReadyForAppend(&store_), c.Ready);
  }
}

}  // namespace
}  // namespace nvtest
