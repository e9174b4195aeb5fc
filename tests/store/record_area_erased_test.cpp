// The record writers program only erased bytes. Flash programming only clears
// bits, so a record written over programmed bytes would read back as neither
// value while the write reported success; such a write is refused before
// anything is programmed (SetVariable then reclaims the store).
#include <gtest/gtest.h>

#include "store/write_head_record.h"
#include "store/write_update_record.h"
#include "tests/support/memory_store_test.h"
#include "tests/support/recording_store_access.h"

namespace nvtest {
namespace {

enum class WriterKind { NewHeadWithNewGuid, NewHeadWithKnownGuid, Update };

struct Case {
  const char* What;
  WriterKind Writer;
  bool InGuidTable;     // the programmed byte lies in the GUID table, else in the records
  std::size_t Offset;   // from FreeStart, or from the next GUID table entry
  EFI_STATUS Expected;
};

// Record sizes: a head "New" with a GUID index and 8 bytes is 10 + 1 + 4 + 8
// = 23 bytes; an update of 3 bytes is 13.
const Case kCases[] = {
    {"head: beyond the erased signature and Size", WriterKind::NewHeadWithNewGuid, false, 6,
     EFI_OUT_OF_RESOURCES},
    {"head: in the data", WriterKind::NewHeadWithNewGuid, false, 19, EFI_OUT_OF_RESOURCES},
    {"head: its last byte", WriterKind::NewHeadWithNewGuid, false, 22, EFI_OUT_OF_RESOURCES},
    {"head: just after it", WriterKind::NewHeadWithNewGuid, false, 23, EFI_SUCCESS},
    {"head: the new GUID entry past its first four bytes", WriterKind::NewHeadWithNewGuid, true, 9,
     EFI_OUT_OF_RESOURCES},
    {"head: the next GUID entry, not needed", WriterKind::NewHeadWithKnownGuid, true, 9, EFI_SUCCESS},
    {"update: in the data", WriterKind::Update, false, 11, EFI_OUT_OF_RESOURCES},
    {"update: just after it", WriterKind::Update, false, 13, EFI_SUCCESS},
};

class RecordAreaErasedTest : public MemoryStoreTest {
 protected:
  void Open() {
    StoreImageBuilder b(1024);
    b.Guid(0, kVendorA);
    b.HeadRecord(kValid | kAsciiName | kRuntime, 0, u"A", {1, 2, 3, 4});
    image_ = b.Image();
    ops_.SetBase(image_.data());
    store_ = WritableStore(image_, ops_.Ops());
    ops_.ClearLog();
  }
  static Bytes DataOf(WriterKind writer) {
    return writer == WriterKind::Update ? Bytes{5, 6, 7} : Bytes(8, 0x5A);
  }
  static const EFI_GUID& GuidOf(WriterKind writer) {
    return writer == WriterKind::NewHeadWithNewGuid ? kVendorB : kVendorA;
  }
  EFI_STATUS Write(WriterKind writer) {
    const Bytes data = DataOf(writer);
    if (writer == WriterKind::Update) {
      NvarRecord* head = RecordAt(store_, 0);
      return WriteUpdateRecord(head, 2, kNvBsRt, data.size(), data.data(),
                               FindCurrentRecord(head, &store_), nullptr, &store_, store_.Ops);
    }
    return WriteHeadRecord(u"New", &GuidOf(writer), kNvBsRt, data.size(), data.data(), &store_, nullptr,
                           nullptr, nullptr, 0);
  }

  Bytes image_;
  RecordingStoreAccess ops_;
  VariableStore store_{};
};

TEST_F(RecordAreaErasedTest, AWriteOverProgrammedBytesIsRefusedBeforeAnythingIsProgrammed) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.What);
    Open();
    UINT8* base = c.InGuidTable ? store_.GuidTableTop - 16 * store_.GuidCount : store_.FreeStart;
    base[c.Offset] = 0x00;
    const Bytes before = image_;
    const UINT8* freeStart = store_.FreeStart;

    EXPECT_STATUS(c.Expected, Write(c.Writer));
    if (c.Expected == EFI_SUCCESS) {
      EXPECT_EQ(ValueOf(store_, c.Writer == WriterKind::Update ? u"A" : u"New", GuidOf(c.Writer)),
                DataOf(c.Writer));
      continue;
    }
    EXPECT_TRUE(ops_.Calls().empty()) << Describe(ops_.Calls());
    EXPECT_EQ(image_, before);
    EXPECT_EQ(store_.FreeStart, freeStart);
  }
}

}  // namespace
}  // namespace nvtest
