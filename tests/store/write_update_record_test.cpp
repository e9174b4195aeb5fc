// WriteUpdateRecord: what it refuses before programming anything, what it
// programs, and what it leaves when the value does not change.
#include <gtest/gtest.h>

#include "store/variable_auth_info.h"
#include "store/write_update_record.h"
#include "tests/support/memory_store_test.h"
#include "tests/support/recording_store_access.h"

namespace nvtest {
namespace {

// Runs WriteUpdateRecord against a small store image in memory that holds one variable, and judges
// it by the returned status, the logged store calls, the image bytes and how far FreeStart moved.
// Each test calls Open first, which builds the image, points the recorder at it and scans it into
// a store. Update then finds the end of the variable's chain and passes it on as the record to
// link from. Where a call must be refused, or has nothing to do, the log has to stay empty.
constexpr UINTN kNameSize = 2;  // "A" and its terminator, 8-bit

class WriteUpdateRecordTest : public MemoryStoreTest {
 protected:
  // Variable "A" (kVendorA) with the value {1, 2, 3, 4} and the given head flags.
  void Open(std::uint8_t headFlags = kValid | kAsciiName | kRuntime, const Bytes& trailer = {},
            std::size_t imageSize = 512, const Bytes& value = {1, 2, 3, 4}) {
    StoreImageBuilder b(imageSize);
    b.Guid(0, kVendorA);
    b.HeadRecord(headFlags, 0, u"A", value, trailer);
    image_ = b.Image();
    // The assignment above may move the buffer, so both the recorder's base and the store's
    // pointers are taken again on every Open.
    ops_.SetBase(image_.data());
    store_ = WritableStore(image_, ops_.Ops());
    // Tests that reopen in a loop would otherwise find the calls of an earlier, successful case in
    // the log.
    ops_.ClearLog();
  }
  NvarRecord* Head() { return RecordAt(store_, 0); }
  EFI_STATUS Update(const Bytes& data, UINT32 attributes = kNvBsRt,
                    const VariableAuthInfo* auth = nullptr) {
    // The current record is looked up afresh on each call, so a second Update links from the
    // record the first one wrote.
    return WriteUpdateRecord(Head(), kNameSize, attributes, data.size(), data.data(),
                             FindCurrentRecord(Head(), &store_), auth, &store_, store_.Ops);
  }

  // store_ and the recorder hold pointers into this buffer; a test may change its bytes after Open
  // but must not resize it.
  Bytes image_;
  RecordingStoreAccess ops_;
  VariableStore store_{};
};

TEST_F(WriteUpdateRecordTest, TheSameValueProgramsNothingUnlessItIsAppended) {
  Open();
  const UINT8* before = store_.FreeStart;
  ASSERT_STATUS(EFI_SUCCESS, Update({1, 2, 3, 4}));
  EXPECT_TRUE(ops_.Calls().empty()) << Describe(ops_.Calls());
  EXPECT_EQ(store_.FreeStart, before);

  ASSERT_STATUS(EFI_SUCCESS, Update({1, 2, 3, 4}, kNvBsRt | EFI_VARIABLE_APPEND_WRITE));
  // Ten header bytes plus the joined value, 4 old and 4 appended bytes, make 18.
  EXPECT_EQ(store_.FreeStart, before + 10 + 8);
  EXPECT_EQ(store_.LastRecordSize, 18);
  EXPECT_EQ(ValueOf(store_, u"A", kVendorA), (Bytes{1, 2, 3, 4, 1, 2, 3, 4}))
      << "the new record holds the whole value";
}

TEST_F(WriteUpdateRecordTest, NothingAppendedToAnEmptyValueProgramsNothing) {
  // Its record would be a bare 10-byte header, which no reader takes for a record.
  Open(kValid | kAsciiName | kRuntime, {}, 512, {});
  const UINT8* before = store_.FreeStart;
  ASSERT_STATUS(EFI_SUCCESS, Update({}, kNvBsRt | EFI_VARIABLE_APPEND_WRITE));
  EXPECT_TRUE(ops_.Calls().empty()) << Describe(ops_.Calls());
  EXPECT_EQ(store_.FreeStart, before);
  EXPECT_EQ(ValueOf(store_, u"A", kVendorA), Bytes{});
}

TEST_F(WriteUpdateRecordTest, EachUpdateIsLinkedFromTheCurrentRecord) {
  Open();
  ASSERT_STATUS(EFI_SUCCESS, Update({5}));
  // FreeStart lies just past the new record, so stepping back its length, 10 + 1 here and 10 + 2
  // below, gives its offset.
  const std::size_t first = static_cast<std::size_t>(store_.FreeStart - store_.Base) - 11;
  ASSERT_STATUS(EFI_SUCCESS, Update({6, 6}));
  const std::size_t second = static_cast<std::size_t>(store_.FreeStart - store_.Base) - 12;
  EXPECT_EQ(RecordNext(Head()), first);
  // A link holds the distance from its own record, here 11. For the head the distance equals the
  // offset, because the head sits at 0.
  EXPECT_EQ(RecordNext(RecordAt(store_, first)), second - first);
  EXPECT_EQ(RecordNext(RecordAt(store_, second)), NVAR_NEXT_NONE);
  // Byte 9 holds the flags. The head's runtime and name-encoding flags are not repeated in an
  // update record.
  EXPECT_EQ(image_[second + 9], NVAR_VALID | NVAR_DATA_ONLY);
  EXPECT_EQ(ValueOf(store_, u"A", kVendorA), (Bytes{6, 6}));
  // Linking programs bits inside an existing record, which works only while they are still erased.
  EXPECT_EQ(ops_.BitsSetViolations(), 0u);
}

TEST_F(WriteUpdateRecordTest, AnUpdateThatWouldChangeAStoredAttributeIsRefused) {
  struct Case {
    const char* What;
    std::uint8_t HeadFlags;
    UINT32 Attributes;
  };
  const std::uint8_t plain = kValid | kAsciiName | kRuntime;
  // Each row departs from the stored head in one attribute, so the refusal can be put down to that
  // attribute.
  const Case cases[] = {
      {"runtime access dropped", plain, EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS},
      {"runtime access added", kValid | kAsciiName, kNvBsRt},
      {"non-volatile dropped", plain, EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS},
      {"hardware error record added", plain, kNvBsRt | EFI_VARIABLE_HARDWARE_ERROR_RECORD},
      {"hardware error record dropped", plain | kHwErrorRecord, kNvBsRt},
      {"authentication added", plain, kNvBsRt | EFI_VARIABLE_TIME_BASED_AUTHENTICATED_WRITE_ACCESS},
      {"authentication dropped", plain | kAuthWrite | kExtTrailer, kNvBsRt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    Open(c.HeadFlags, (c.HeadFlags & kAuthWrite) != 0 ? AuthHeadTrailer(0x20, 1, 0) : Bytes{});
    const Bytes before = image_;
    // The value differs from the stored one, so the call cannot end early as an unchanged write.
    EXPECT_STATUS(EFI_INVALID_PARAMETER, Update({9}, c.Attributes));
    EXPECT_TRUE(ops_.Calls().empty()) << Describe(ops_.Calls());
    EXPECT_EQ(image_, before);
  }
}

TEST_F(WriteUpdateRecordTest, AnAuthenticatedUpdateCarriesTheNewStamp) {
  const UINT32 attributes = kNvBsRt | EFI_VARIABLE_TIME_BASED_AUTHENTICATED_WRITE_ACCESS;
  Open(kValid | kAsciiName | kRuntime | kAuthWrite | kExtTrailer, AuthHeadTrailer(0x20, 1, 0xDD));
  const std::size_t at = static_cast<std::size_t>(store_.FreeStart - store_.Base);
  VariableAuthInfo auth{};
  // Eight different bytes, 0x90 to 0x97, expose a wrong order; read little-endian they are the
  // 0x9796959493929190 expected below.
  for (std::size_t i = 0; i < 8; ++i) auth.AuthStamp[i] = static_cast<UINT8>(0x90 + i);
  ASSERT_STATUS(EFI_SUCCESS, Update({7, 7}, attributes, &auth));

  StoreImageBuilder expected(64);
  expected.UpdateRecord(kValid | kAuthWrite | kExtTrailer, {7, 7},
                        AuthUpdateTrailer(0x9796959493929190ull));
  const Bytes& record = expected.Image();
  // The 23 bytes are the 10-byte header, 2 data bytes and an 11-byte trailer.
  EXPECT_EQ(Bytes(&image_[at], &image_[at + 23]), Bytes(record.begin(), record.begin() + 23));
  EXPECT_EQ(image_[at + 9], 0xD8);
  UINT32 read = 0;
  EXPECT_EQ(ValueOf(store_, u"A", kVendorA, &read), (Bytes{7, 7}));
  // The runtime attribute must come from the head, since the update record was expected without
  // that flag.
  EXPECT_EQ(read, attributes);
}

// A chain whose last record already carries a link (a torn one, pointing
// beyond FreeStart) cannot be continued: its Next bits are no longer erased.
TEST_F(WriteUpdateRecordTest, ATornLinkIsNotProgrammedOver) {
  Open();
  // Written straight into the image, so the log stays empty. The other link bytes remain erased,
  // which leaves a distance far beyond the 512-byte image.
  image_[6] = 0x40;  // the first byte of the link reached the medium
  ASSERT_EQ(FindCurrentRecord(Head(), &store_), Head()) << "the torn link ends the chain";
  const Bytes before = image_;
  EXPECT_STATUS(EFI_OUT_OF_RESOURCES, Update({9}));
  EXPECT_TRUE(ops_.Calls().empty()) << Describe(ops_.Calls());
  EXPECT_EQ(image_, before);
  EXPECT_EQ(ValueOf(store_, u"A", kVendorA), (Bytes{1, 2, 3, 4}));
}

TEST_F(WriteUpdateRecordTest, DataThatCannotBeLocatedAborts) {
  Open();
  const UINT8 data[] = {9};
  // Erased space instead of the chain's current record.
  auto* erased = reinterpret_cast<NvarRecord*>(store_.FreeStart);
  // Called directly because Update would look up a valid current record by itself.
  EXPECT_STATUS(EFI_ABORTED, WriteUpdateRecord(Head(), kNameSize, kNvBsRt, 1, data, erased,
                                               nullptr, &store_, store_.Ops));
  EXPECT_TRUE(ops_.Calls().empty()) << Describe(ops_.Calls());
}

TEST_F(WriteUpdateRecordTest, RoomRuleAndSizeLimit) {
  struct Case {
    const char* What;
    std::ptrdiff_t BeyondLimit;
    UINTN DataSize;  // 0: sized from the room left
    std::size_t ImageSize;
    EFI_STATUS Expected;
  };
  // The large image leaves room for 0xFFFF bytes, so only the size limit can refuse that row. In
  // the last row, adding the 10-byte header would wrap round to 5 and seem to fit.
  const Case cases[] = {
      {"ends exactly at the limit", 0, 0, 1024, EFI_SUCCESS},
      {"one byte more", 1, 0, 1024, EFI_OUT_OF_RESOURCES},
      {"Size 0xFFFE", 0, 0xFFFE - 10, 0x11000, EFI_SUCCESS},
      {"Size 0xFFFF", 0, 0xFFFF - 10, 0x11000, EFI_OUT_OF_RESOURCES},
      {"a size that would wrap", 0, ~UINTN{0} - 4, 0x11000, EFI_OUT_OF_RESOURCES},
  };
  // Covers the largest accepted value, but not the wrapping size, which must be refused before the
  // data is read.
  const Bytes big(0x10000, 0x21);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    Open(kValid | kAsciiName | kRuntime, {}, c.ImageSize);
    // The GUID table grows down from its top by 16 bytes an entry, and ten more bytes below it
    // must stay free.
    const UINT8* limit = store_.GuidTableTop - 16 * store_.GuidCount - 10;
    // With BeyondLimit 0, header and data together fill the room exactly and FreeStart lands on
    // the limit; 1 overshoots it by one byte.
    const UINTN size = c.DataSize != 0
                           ? c.DataSize
                           : static_cast<UINTN>((limit - store_.FreeStart) - 10 + c.BeyondLimit);
    const UINT8* before = store_.FreeStart;
    EXPECT_STATUS(c.Expected, WriteUpdateRecord(Head(), kNameSize, kNvBsRt, size, big.data(),
                                                Head(), nullptr, &store_, store_.Ops));
    if (c.Expected == EFI_SUCCESS) {
      EXPECT_EQ(store_.FreeStart, before + 10 + size);
      EXPECT_LE(store_.FreeStart, limit);
      continue;
    }
    EXPECT_TRUE(ops_.Calls().empty()) << Describe(ops_.Calls());
    EXPECT_EQ(store_.FreeStart, before);
  }
}

}  // namespace
}  // namespace nvtest
