// The NVAR record format, validity, chains, trailers and names.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "services/get_next_variable_name.h"
#include "services/get_variable.h"
#include "store/nvar_record.h"
#include "store/record_match.h"
#include "store/record_read.h"
#include "store/record_walk.h"
#include "store/variable_lookup.h"
#include "store/variable_store.h"
#include "tests/support/store_fixture.h"
#include "uefi/variable_attributes.h"

namespace nvtest {
namespace {

// Pins down the byte layout of NVAR records and the behaviour of the code that reads them. The
// tests build a store image in memory, often patch single header, link or trailer bytes, open a
// store over it and call the readers. Checks run from the single record (validity, checksum,
// trailer size) through chains of updates to attributes, names and GUIDs, and some go up to
// GetVariable and GetNextVariableName. A store holds pointers into its image and a FreeStart found
// when it was opened, so tests that append records or want a new scan open it again.
constexpr UINT32 kNone = NVAR_NEXT_NONE;

// Byte writers check their range (also keeps GCC's -Wnull-dereference quiet
// about vectors it cannot prove non-empty).
void PutU16(Bytes& image, std::size_t at, UINT32 value) {
  if (at + 2 > image.size()) std::abort();
  image[at] = static_cast<std::uint8_t>(value);
  image[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

// Next is a 24-bit little-endian field at bytes 6 to 8 and holds the distance from the record's
// own start, not an image offset. Bits of `next` above the low 24 are dropped.
void PutNext(Bytes& image, std::size_t record, UINT32 next) {
  if (record + 9 > image.size()) std::abort();
  image[record + 6] = static_cast<std::uint8_t>(next);
  image[record + 7] = static_cast<std::uint8_t>(next >> 8);
  image[record + 8] = static_cast<std::uint8_t>(next >> 16);
}

// Makes the record at `at` pass the checksum rule: the byte at `checksumAt`
// is chosen so that bytes 10..Size-1, both Size bytes and Flags sum to 0.
void SealChecksum(Bytes& image, std::size_t at, std::size_t checksumAt) {
  // The ten header bytes must be present before Size can be read from bytes 4 and 5.
  if (at + 10 > image.size()) std::abort();
  const std::size_t size = image[at + 4] | (image[at + 5] << 8);
  if (at + size > image.size() || checksumAt >= image.size()) std::abort();
  // The old checksum byte is zeroed first so that it does not enter the sum. checksumAt is an
  // image offset and has to fall within the summed bytes of the record, or the total will not come
  // out as 0.
  image[checksumAt] = 0;
  std::uint8_t sum = static_cast<std::uint8_t>(image[at + 4] + image[at + 5] + image[at + 9]);
  for (std::size_t i = 10; i < size; ++i) sum = static_cast<std::uint8_t>(sum + image[at + i]);
  // The two's complement brings the total to 0 modulo 256: a sum of 0x3A stores 0xC6, and a sum of
  // 0 stores 0.
  image[checksumAt] = static_cast<std::uint8_t>(0 - sum);
}

Bytes Concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// ---------------------------------------------------------------------------
// The worked example of the record format ("Timeout" and one update), byte for byte.

const Bytes kTimeoutHead = {0x4E, 0x56, 0x41, 0x52, 0x15, 0x00, 0x15, 0x00, 0x00, 0x83, 0x00,
                            0x54, 0x69, 0x6D, 0x65, 0x6F, 0x75, 0x74, 0x00, 0x05, 0x00};
// Size 0x0C is the 10-byte header plus 2 data bytes. The link is still erased, and Flags 0x88
// marks a record that has neither GUID nor name, so its data starts at offset 10.
const Bytes kTimeoutUpdate = {0x4E, 0x56, 0x41, 0x52, 0x0C, 0x00,
                              0xFF, 0xFF, 0xFF, 0x88, 0x0A, 0x00};

TEST(WorkedExample, BuilderLaysDownExactlyTheSpecifiedBytes) {
  StoreImageBuilder b(256);
  const std::size_t head = b.HeadRecord(kValid | kAsciiName | kRuntime, 0, u"Timeout", {0x05, 0x00});
  const std::size_t update = b.UpdateRecord(kValid, {0x0A, 0x00});
  b.Link(head, update);
  EXPECT_EQ(update - head, 0x15u);
  // The head takes 21 bytes and the update 12, so both together fill the first 33 bytes of the
  // image.
  const Bytes written(b.Image().begin(), b.Image().begin() + 33);
  EXPECT_EQ(written, Concat(kTimeoutHead, kTimeoutUpdate));

  b.Delete(head);
  EXPECT_EQ(b.Image()[head + 9], 0x03) << "deletion programs Flags 0x83 -> 0x03";
}

class WorkedExampleTest : public StoreStateTest {
 protected:
  // Builds the image without StoreImageBuilder, so that these tests do not depend on the builder
  // being right. store_ points into image_, so later tests change bytes in place and never resize
  // it.
  void SetUp() override {
    StoreStateTest::SetUp();
    // The example bytes, laid down by hand, in a 256-byte non-volatile store.
    image_.assign(256, 0xFF);
    const Bytes records = Concat(kTimeoutHead, kTimeoutUpdate);
    std::memcpy(image_.data(), records.data(), records.size());
    // The GUID table grows down from the end of the image: entry 0 occupies the last 16 bytes,
    // here offsets 240 to 255.
    std::memcpy(&image_[256 - 16], &kVendorA, 16);  // GuidTable entry 0
    store_ = DescribeStore(image_, kMainStoreFlags);
  }
  NvarRecord* Head() { return RecordAt(image_, 0); }
  NvarRecord* Update() { return RecordAt(image_, 0x15); }

  Bytes image_;
  VariableStore store_{};
};

TEST_F(WorkedExampleTest, StoreOpensAroundBothRecords) {
  EXPECT_EQ(store_.FirstRecord, Head());
  // The free space begins right after the update record, at 21 + 12 = 33.
  EXPECT_EQ(OffsetOf(store_, store_.FreeStart), 33);
  EXPECT_EQ(store_.LastRecordSize, 12);
  EXPECT_EQ(store_.GuidCount, 1);
  EXPECT_TRUE(IsValidRecord(Head(), &store_));
  EXPECT_TRUE(IsValidRecord(Update(), &store_));
}

TEST_F(WorkedExampleTest, GetRecordDataFollowsNextToTheUpdateRecord) {
  UINTN nameSize = 0;
  ASSERT_TRUE(MatchRecord(Head(), u"Timeout", &kVendorA, &nameSize, &store_));
  // The name size is in bytes and includes the terminator: seven 8-bit characters plus one.
  EXPECT_EQ(nameSize, 8u);
  EXPECT_EQ(FindCurrentRecord(Head(), &store_), Update());

  UINTN dataSize = 0;
  UINT8* data = GetRecordData(Head(), 8, &store_, &dataSize);
  // The update starts at 0x15 and its data follows the 10-byte header directly, at offset 31. The
  // name size of 8 that was passed in applies to head records only.
  EXPECT_EQ(OffsetOf(store_, data), 0x15 + 10);
  EXPECT_EQ(dataSize, 2u);
  // Starting at the update record gives the same present value.
  EXPECT_EQ(GetRecordData(Update(), 8, &store_, nullptr), data);
}

TEST_F(WorkedExampleTest, BeforeTheLinkIsProgrammedTheHeadHoldsTheValue) {
  // Restores the unset link, the state between writing an update and linking it. The update record
  // is complete and valid in the image, yet nothing leads to it from the head.
  PutNext(image_, 0, kNone);
  UINTN dataSize = 0;
  UINT8* data = GetRecordData(Head(), 8, &store_, &dataSize);
  // In the head the data comes after the header (10), the GUID index (1) and the name (8), hence
  // 19.
  EXPECT_EQ(OffsetOf(store_, data), 19);
  EXPECT_EQ(dataSize, 2u);
}

TEST_F(WorkedExampleTest, AttributesAndValueThroughReadRecordData) {
  UINT32 attributes = 0;
  ASSERT_STATUS(EFI_SUCCESS, GetRecordAttributes(Head(), &store_, &attributes));
  // The non-volatile bit comes from the store's flags and the runtime bit from the record's Flags;
  // together with boot-service access they make 0x07.
  EXPECT_EQ(attributes, EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS |
                            EFI_VARIABLE_RUNTIME_ACCESS);

  // *dataSize 0 for a 2-byte value: too small, size and attributes filled.
  attributes = 0;
  UINTN size = 0;
  EXPECT_STATUS(EFI_BUFFER_TOO_SMALL, ReadRecordData(Head(), 8, &attributes, &size, nullptr, &store_));
  EXPECT_EQ(size, 2u);
  EXPECT_EQ(attributes, 0x07u);

  // The 0xEE filler shows how far the copy went. The buffer is larger than the value, and the
  // returned size drops from 4 to 2.
  UINT8 buffer[4] = {0xEE, 0xEE, 0xEE, 0xEE};
  size = sizeof buffer;
  EXPECT_STATUS(EFI_SUCCESS, ReadRecordData(Head(), 8, nullptr, &size, buffer, &store_));
  EXPECT_EQ(size, 2u);
  EXPECT_EQ(buffer[0], 0x0A);
  EXPECT_EQ(buffer[1], 0x00);
  EXPECT_EQ(buffer[2], 0xEE) << "only the value's bytes are written";
}

// The same value as above, read through the service and the installed store list instead of
// through the record functions.
TEST_F(WorkedExampleTest, GetVariableReadsTheUpdatedValue) {
  Install(store_);
  std::u16string name = u"Timeout";
  EFI_GUID guid = kVendorA;
  UINT32 attributes = 0;
  UINT8 buffer[8] = {};
  UINTN size = sizeof buffer;
  ASSERT_STATUS(EFI_SUCCESS, GetVariable(name.data(), &guid, &attributes, &size, buffer));
  EXPECT_EQ(size, 2u);
  EXPECT_EQ(buffer[0], 0x0A);
  EXPECT_EQ(attributes, 0x07u);
}

TEST_F(WorkedExampleTest, DeletionClearsOneFlagBitAndHidesTheVariable) {
  ASSERT_EQ(image_[9], 0x83);
  // Clearing the head's valid bit hides the whole variable even though the update record still has
  // its own valid bit, because a lookup enters a chain through an active head.
  image_[9] = 0x03;
  EXPECT_TRUE(IsValidRecord(Head(), &store_)) << "a deleted record is still a valid record";
  EXPECT_FALSE(IsActiveRecord(Head()));
  EXPECT_EQ(FindVariableInStore(u"Timeout", &kVendorA, nullptr, &store_), nullptr);
  Install(store_);
  std::u16string name = u"Timeout";
  EFI_GUID guid = kVendorA;
  UINTN size = 0;
  EXPECT_STATUS(EFI_NOT_FOUND, GetVariable(name.data(), &guid, nullptr, &size, nullptr));
}

// ---------------------------------------------------------------------------
// IsValidRecord, one rule at a time.

struct ValidityCase {
  const char* what;
  UINT32 size;
  UINT32 next;
  UINT8 flags;
  std::size_t freeStart;  // offset of FreeStart from Base; 0: the image end
  bool valid;
};

// A non-zero offset leaves room to place FreeStart before the record, and keeps 0 free to mean the
// image end in freeStart.
constexpr std::size_t kRec = 16;  // the record lies at this offset
// Header 10, GUID index 1, "Var" with its terminator 4, data 4.
constexpr UINT32 kBaseSize = 19;  // ASCII "Var" with 4 data bytes

// Size must be 11 to 0xFFFE and the record must end no later than FreeStart. A link must be unset
// or at least Size: with Size 19, a link of 18 would point into the record itself and is refused.
// With FreeStart 200 bytes after the record, links of 200 and 201 both leave it valid.
const ValidityCase kValidityCases[] = {
    {"baseline", kBaseSize, kNone, 0x82, 0, true},
    {"signature present, flags erased", kBaseSize, kNone, 0xFF, 0, false},
    {"deleted head record", kBaseSize, kNone, 0x02, 0, true},
    {"update record", kBaseSize, kNone, 0x88, 0, true},
    {"size 0", 0, kNone, 0x82, 0, false},
    {"size 10", 10, kNone, 0x82, 0, false},
    {"size 11", 11, kNone, 0x82, 0, true},
    {"size 0xFFFE", 0xFFFE, kNone, 0x82, 0, true},
    {"size 0xFFFF", 0xFFFF, kNone, 0x82, 0, false},
    {"size 0xFFFE one byte past FreeStart", 0xFFFE, kNone, 0x82, kRec + 0xFFFD, false},
    {"next = size", kBaseSize, kBaseSize, 0x82, 0, true},
    {"next = size - 1", kBaseSize, kBaseSize - 1, 0x82, 0, false},
    {"next 1", kBaseSize, 1, 0x82, 0, false},
    {"next 0", kBaseSize, 0, 0x82, 0, false},
    {"next = FreeStart - record", kBaseSize, 200, 0x82, kRec + 200, true},
    {"next far forward inside the image", kBaseSize, 0x8000, 0x82, 0, true},
    // Project decision (docs/nvram-format.md): a link beyond FreeStart is a
    // torn link; the record stays valid and its chain ends there.
    {"next beyond FreeStart (torn link)", kBaseSize, 201, 0x82, kRec + 200, true},
    {"next 0xFFFFFE (torn link)", kBaseSize, 0xFFFFFE, 0x82, 0, true},
    {"record ends exactly at FreeStart", kBaseSize, kNone, 0x82, kRec + kBaseSize, true},
    {"record ends one byte beyond FreeStart", kBaseSize, kNone, 0x82, kRec + kBaseSize - 1, false},
    {"record starts at FreeStart", kBaseSize, kNone, 0x82, kRec, false},
    {"record starts above FreeStart", kBaseSize, kNone, 0x82, kRec - 8, false},
};

TEST(IsValidRecord, RulesOfPart1_1) {
  for (const ValidityCase& c : kValidityCases) {
    SCOPED_TRACE(c.what);
    // The image is larger than the longest record: 16 + 0xFFFF = 65551 still fits in 0x10100 =
    // 65792 bytes. The row with size 0xFFFF therefore fails because of the value and not because
    // the record runs out of the image.
    StoreImageBuilder b(0x10100, kRec);
    ASSERT_EQ(b.HeadRecord(kValid | kAsciiName, 0, u"Var", {1, 2, 3, 4}), kRec);
    Bytes& image = b.Image();
    PutU16(image, kRec + 4, c.size);
    PutNext(image, kRec, c.next);
    image[kRec + 9] = c.flags;
    VariableStore store = DescribeStore(image, kMainStoreFlags, kRec, Scan::kReadOnly);
    // FreeStart is set by hand after the store is described, since the patched header would
    // otherwise influence where a scan puts it.
    store.FreeStart = image.data() + (c.freeStart == 0 ? image.size() : c.freeStart);
    EXPECT_EQ(IsValidRecord(RecordAt(image, kRec), &store), c.valid);
  }
}

TEST(IsValidRecord, SignatureMustBeNvar) {
  // A wrong last byte, an erased signature and the right letters in reverse order: all four bytes
  // have to match in sequence.
  const Bytes signatures[] = {{'N', 'V', 'A', 'X'}, {0xFF, 0xFF, 0xFF, 0xFF}, {'R', 'A', 'V', 'N'}};
  for (const Bytes& signature : signatures) {
    StoreImageBuilder b(256);
    b.HeadRecord(kValid | kAsciiName, 0, u"Var", {1});
    std::memcpy(b.Image().data(), signature.data(), 4);
    VariableStore store = DescribeStore(b.Image(), kMainStoreFlags, 0, Scan::kReadOnly);
    EXPECT_FALSE(IsValidRecord(RecordAt(b.Image(), 0), &store));
  }
}

TEST(IsValidRecord, NullAndOutsideTheImageAreInvalid) {
  StoreImageBuilder b(64);
  b.HeadRecord(kValid | kAsciiName, 0, u"Var", {1});
  VariableStore store = DescribeStore(b.Image(), kMainStoreFlags, 0, Scan::kReadOnly);
  EXPECT_FALSE(IsValidRecord(nullptr, &store));
  // A header that would straddle the image end is not even read.
  EXPECT_FALSE(IsValidRecord(RecordAt(b.Image(), 60), &store));
}

// ---------------------------------------------------------------------------
// Checksum (NVAR_EXT_CHECKSUM in ExtFlags).

class ChecksumTest : public ::testing::Test {
 protected:
  // ASCII "Sum", 3 data bytes, trailer ExtFlags | checksum byte | ExtSize 4.
  void SetUp() override {
    at_ = b_.HeadRecord(kValid | kAsciiName | kExtTrailer, 0, u"Sum", {9, 8, 7},
                        {NVAR_EXT_CHECKSUM, 0x00, 0x04, 0x00});
    size_ = b_.Cursor() - at_;
    // The record is 22 bytes long: ExtFlags at 18, the checksum byte at 19 and ExtSize at 20 and
    // 21. Size - 3 is therefore the checksum byte.
    SealChecksum(b_.Image(), at_, at_ + size_ - 3);
    store_ = DescribeStore(b_.Image(), kMainStoreFlags, 0, Scan::kReadOnly);
  }
  NvarRecord* Record() { return RecordAt(b_.Image(), at_); }
  // Takes an offset within the record and returns a reference into the image, so an assignment
  // changes what store_ sees.
  UINT8& Byte(std::size_t offset) { return b_.Image()[at_ + offset]; }

  StoreImageBuilder b_{256};
  std::size_t at_ = 0;
  std::size_t size_ = 0;
  VariableStore store_{};
};

TEST_F(ChecksumTest, SealedLiveRecordIsValid) {
  EXPECT_EQ(RecordChecksum(Record()), 0);
  EXPECT_TRUE(IsValidRecord(Record(), &store_));
}

TEST_F(ChecksumTest, WrongSumMakesALiveRecordInvalidButNotADeletedOne) {
  // Offset 15 is the first data byte: header 10, GUID index 1, "Sum" with its terminator 4.
  Byte(15) ^= 0x40;  // a data byte
  EXPECT_NE(RecordChecksum(Record()), 0);
  EXPECT_FALSE(IsValidRecord(Record(), &store_));
  Byte(9) = static_cast<UINT8>(Byte(9) & ~kValid);  // deleted
  EXPECT_TRUE(IsValidRecord(Record(), &store_)) << "a deleted record's checksum is not tested";
  // With the valid bit back the same damaged data fails again, so it was the deletion alone that
  // switched the test off.
  Byte(9) |= kValid;
  EXPECT_FALSE(IsValidRecord(Record(), &store_));
}

TEST_F(ChecksumTest, DeletingASealedRecordKeepsItValid) {
  // A deletion only clears a flag bit and does not reseal the record. The sum is then off by 0x80,
  // and the record must stay valid all the same so that walks can still step over it.
  Byte(9) = static_cast<UINT8>(Byte(9) & ~kValid);
  EXPECT_NE(RecordChecksum(Record()), 0) << "Flags is covered by the sum";
  EXPECT_TRUE(IsValidRecord(Record(), &store_));
}

// SealChecksum sums Size and Flags too, so SealedLiveRecordIsValid already
// shows that both are covered; here: Flags changes break it, the link and the
// signature do not.
TEST_F(ChecksumTest, FlagsAreCoveredSignatureAndNextAreNot) {
  // The link is programmed after the record was sealed, when an update is appended, so it has to
  // stay outside the sum or the first update would invalidate the head.
  PutNext(b_.Image(), at_, 0x20);  // programming the link to a newer record
  EXPECT_EQ(RecordChecksum(Record()), 0);
  EXPECT_TRUE(IsValidRecord(Record(), &store_));
  Byte(0) = 0x00;  // signature bytes are not summed either
  EXPECT_EQ(RecordChecksum(Record()), 0);
  Byte(0) = 'N';

  // Flipping the runtime bit changes the sum by 1, while the record stays live and its checksum is
  // still tested.
  Byte(9) ^= kRuntime;
  EXPECT_NE(RecordChecksum(Record()), 0);
  EXPECT_FALSE(IsValidRecord(Record(), &store_));
}

TEST_F(ChecksumTest, NoChecksumBitOrNoTrailerMeansNoTest) {
  Byte(size_ - 4) = 0x00;  // ExtFlags without NVAR_EXT_CHECKSUM
  // The data is damaged as well, so the bytes no longer sum to 0; the result of 0 means that no
  // checksum applies.
  Byte(15) ^= 0x40;
  EXPECT_EQ(RecordChecksum(Record()), 0);
  EXPECT_TRUE(IsValidRecord(Record(), &store_));

  StoreImageBuilder plain(256);
  // The last four data bytes look like a trailer with a wrong checksum. Without the trailer flag
  // they are plain data and must not be interpreted.
  plain.HeadRecord(kValid | kAsciiName, 0, u"Sum", {9, 8, 7, NVAR_EXT_CHECKSUM, 0x55, 0x04, 0x00});
  EXPECT_EQ(RecordChecksum(RecordAt(plain.Image(), 0)), 0) << "no NVAR_EXT_TRAILER";
}

// ---------------------------------------------------------------------------
// Extension trailers whose ExtSize lies outside 3..Size-10: invalid records.

struct TrailerCase {
  const char* what;
  UINT32 extSize;  // written into the record's last two bytes
  bool valid;
};

// ASCII "Ext" (name size 4) with 2 data bytes and a 5-byte trailer: Size 22,
// data at offset 15.
constexpr UINT32 kExtRecordSize = 22;

// ExtSize counts back from the record's end, so ExtFlags lies at Size - ExtSize: offset 17 for 5,
// offset 19 for 3 and offset 10 for 12. At 13 it would fall on the Flags byte of the header, which
// is the first value too large.
const TrailerCase kTrailerCases[] = {
    {"ExtSize 5 (as written)", 5, true},
    {"ExtSize 3, the smallest", 3, true},
    {"ExtSize Size - 10, the largest", kExtRecordSize - 10, true},
    {"ExtSize 0", 0, false},
    {"ExtSize 2", 2, false},
    {"ExtSize Size - 9, ExtFlags inside the header", kExtRecordSize - 9, false},
    {"ExtSize Size, ExtFlags at the signature", kExtRecordSize, false},
    {"ExtSize Size + 1, before the record", kExtRecordSize + 1, false},
    {"ExtSize 0xFFFF, far before the image", 0xFFFF, false},
};

class BadTrailerTest : public StoreStateTest {};

// The record of kTrailerCases: trailer ExtFlags 0x31 (checksum and both auth
// bits), checksum byte, a spare byte 0x31 (it is ExtFlags for ExtSize 3), then
// the case's ExtSize; sealed so that only ExtSize decides validity.
Bytes ExtRecord(UINT32 extSize) {
  StoreImageBuilder b(64);
  const UINT8 flags = kValid | kAsciiName | kExtTrailer | kAuthWrite | kRuntime;
  b.HeadRecord(flags, 0, u"Ext", {0x11, 0x22}, {0x31, 0x00, 0x31, 0x05, 0x00});
  Bytes record(b.Image().begin(), b.Image().begin() + static_cast<std::ptrdiff_t>(b.Cursor()));
  PutU16(record, kExtRecordSize - 2, extSize);
  // ExtSize is written before sealing because its two bytes are part of the sum. Offset 18 is the
  // checksum byte that follows ExtFlags at 17.
  SealChecksum(record, 0, 18);
  return record;
}

TEST_F(BadTrailerTest, RecordReadersStayInsideTheImage) {
  for (const TrailerCase& c : kTrailerCases) {
    SCOPED_TRACE(c.what);
    // The record sits at the very start of the heap block, so that a reader
    // honouring a bad ExtSize would read before the image (ASan build).
    StoreImageBuilder b(128);
    b.Guid(0, kVendorA);
    ASSERT_EQ(b.Raw(ExtRecord(c.extSize)), 0u);
    Bytes& image = b.Image();
    VariableStore store = DescribeStore(image, kMainStoreFlags, 0, Scan::kReadOnly);
    // FreeStart is moved to the image end so that the position of the free space cannot be what
    // makes a record invalid.
    store.FreeStart = image.data() + image.size();
    NvarRecord* record = RecordAt(image, 0);

    EXPECT_EQ(IsValidRecord(record, &store), c.valid);
    // A trailer size of 0 stands for "no usable trailer", so callers do not subtract a bad ExtSize
    // from the record.
    EXPECT_EQ(RecordTrailerSize(record), c.valid ? c.extSize : 0u);
    (void)RecordChecksum(record);
    UINT32 attributes = 0;
    ASSERT_STATUS(EFI_SUCCESS, GetRecordAttributes(record, &store, &attributes));
    // The expected bits are read from where ExtSize puts ExtFlags. For 5 and 3 that byte is 0x31,
    // which gives 0x30; for 12 it is the GUID index 0, which gives none. An invalid trailer adds
    // nothing, though the call still succeeds.
    const UINT32 authBits = c.valid ? image[kExtRecordSize - c.extSize] & NVAR_EXT_AUTH_BITS : 0u;
    EXPECT_EQ(attributes, 0x07u | authBits);
    EXPECT_EQ(MatchRecord(record, u"Ext", &kVendorA, nullptr, &store), true)
        << "the name is still readable; validity is the caller's test";

    UINTN size = 0;
    UINT8* data = GetRecordData(record, 4, &store, &size);
    UINT8 buffer[64];
    UINTN bufferSize = sizeof buffer;
    const EFI_STATUS status = ReadRecordData(record, 4, nullptr, &bufferSize, buffer, &store);
    if (!c.valid) {
      EXPECT_EQ(data, nullptr);
      EXPECT_STATUS(EFI_NOT_FOUND, status);
    } else if (c.extSize > kExtRecordSize - 15) {
      // Valid, but the trailer runs into the name: the data cannot be located.
      EXPECT_EQ(data, nullptr);
      EXPECT_STATUS(EFI_ABORTED, status);
    } else {
      EXPECT_EQ(OffsetOf(store, data), 15);
      // With ExtSize 5 two data bytes remain (22 - 15 - 5); with ExtSize 3 the two bytes before
      // the shorter trailer count as data too, which makes four.
      EXPECT_EQ(size, kExtRecordSize - 15 - c.extSize) << "the data ends where the trailer starts";
      EXPECT_STATUS(EFI_SUCCESS, status);
    }
  }
}

TEST_F(BadTrailerTest, StoreReadersSkipTheRecordAndStepOverIt) {
  for (const TrailerCase& c : kTrailerCases) {
    SCOPED_TRACE(c.what);
    StoreImageBuilder b(256);
    b.Guid(0, kVendorA);
    b.HeadRecord(kValid | kAsciiName, 0, u"Lead", {0x01});
    const std::size_t at = b.Raw(ExtRecord(c.extSize));
    const std::size_t after = b.HeadRecord(kValid | kAsciiName, 0, u"After", {0x33});
    VariableStore store = DescribeStore(b.Image(), kMainStoreFlags);
    // The scan takes Size from the invalid record and goes on behind it. If it stopped there,
    // FreeStart would land in front of live records.
    EXPECT_EQ(OffsetOf(store, store.FreeStart), static_cast<std::ptrdiff_t>(b.Cursor()));
    EXPECT_EQ(NextValidRecord(RecordAt(b.Image(), 0), &store),
              RecordAt(b.Image(), c.valid ? at : after));
    EXPECT_EQ(FindVariableInStore(u"Ext", &kVendorA, nullptr, &store) != nullptr, c.valid);
    EXPECT_EQ(FindVariableInStore(u"After", &kVendorA, nullptr, &store), RecordAt(b.Image(), after));

    // Each case installs its store into an empty state; otherwise the stores of earlier cases
    // would stay in the list and answer the lookups.
    gStateBlock = {};
    Install(store);
    std::u16string name = u"Ext";
    EFI_GUID guid = kVendorA;
    UINT8 buffer[64];
    UINTN size = sizeof buffer;
    const EFI_STATUS status = GetVariable(name.data(), &guid, nullptr, &size, buffer);
    EXPECT_STATUS(!c.valid ? EFI_NOT_FOUND
                  : c.extSize > kExtRecordSize - 15 ? EFI_ABORTED
                                                    : EFI_SUCCESS,
                  status);

    // Enumeration: Lead, (Ext), After.
    std::vector<std::u16string> seen;
    // Enumeration starts from an empty name, and each call overwrites the name and GUID that the
    // next call continues from.
    CHAR16 names[32] = {};
    // At most three names are expected; the limit of 8 ends the loop even if the enumeration does
    // not.
    for (int i = 0; i < 8; ++i) {
      UINTN nameSize = sizeof names;
      if (GetNextVariableName(&nameSize, names, &guid) != EFI_SUCCESS) break;
      seen.push_back(names);
    }
    const std::vector<std::u16string> expected =
        c.valid ? std::vector<std::u16string>{u"Lead", u"Ext", u"After"}
                : std::vector<std::u16string>{u"Lead", u"After"};
    EXPECT_EQ(seen, expected);
  }
}

TEST_F(BadTrailerTest, AnUpdateRecordWithABadTrailerLeavesThePreviousValueCurrent) {
  StoreImageBuilder b(128);
  b.Guid(0, kVendorA);
  const std::size_t head = b.HeadRecord(kValid | kAsciiName, 0, u"V", {0x01});
  const std::size_t update = b.UpdateRecord(kValid | kExtTrailer, {0x02}, AuthUpdateTrailer(7));
  b.Link(head, update);
  // The update was laid down last, so its ExtSize is the two bytes before the cursor. The value
  // 255 is larger than the 22-byte record (header 10, data 1, trailer 11).
  PutU16(b.Image(), b.Cursor() - 2, 0x00FF);  // ExtSize beyond the record
  VariableStore store = DescribeStore(b.Image(), kMainStoreFlags);
  EXPECT_FALSE(IsValidRecord(RecordAt(b.Image(), update), &store));
  // The update is signed and correctly linked, yet a chain walk accepts only valid records and
  // stays at the head.
  EXPECT_EQ(FindCurrentRecord(RecordAt(b.Image(), head), &store), RecordAt(b.Image(), head));
  UINT8 value = 0;
  UINTN size = 1;
  EXPECT_STATUS(EFI_SUCCESS, ReadRecordData(RecordAt(b.Image(), head), 2, nullptr, &size, &value, &store));
  EXPECT_EQ(value, 0x01);
}

// ---------------------------------------------------------------------------
// Chains.

class ChainTest : public ::testing::Test {
 protected:
  // Three linked records with values of one, two and three bytes, so that the returned size alone
  // tells which of them was taken as current. They lie at offsets 0, 18 and 30.
  void SetUp() override {
    b_.Guid(0, kVendorA);
    head_ = b_.HeadRecord(kValid | kAsciiName | kRuntime, 0, u"Chain", {0x10});  // name size 6
    a_ = b_.UpdateRecord(kValid, {0x20, 0x21});
    c_ = b_.UpdateRecord(kValid, {0x30, 0x31, 0x32});
    b_.Link(head_, a_).Link(a_, c_);
  }
  // Scans the image afresh, so a test damages its bytes first and opens the store afterwards.
  VariableStore Open() { return DescribeStore(b_.Image(), kMainStoreFlags); }
  NvarRecord* R(std::size_t at) { return RecordAt(b_.Image(), at); }

  StoreImageBuilder b_{256};
  std::size_t head_ = 0, a_ = 0, c_ = 0;
};

TEST_F(ChainTest, CurrentRecordIsTheLastOne) {
  VariableStore store = Open();
  EXPECT_EQ(FindCurrentRecord(R(head_), &store), R(c_));
  UINTN size = 0;
  EXPECT_EQ(GetRecordData(R(head_), 6, &store, &size), b_.Image().data() + c_ + 10);
  EXPECT_EQ(size, 3u);
  // Entering the chain in the middle reaches the same record.
  EXPECT_EQ(FindCurrentRecord(R(a_), &store), R(c_));
}

TEST_F(ChainTest, InterruptedUpdateWithoutSignatureLeavesThePreviousRecordCurrent) {
  // The link from the middle record to the last one stays in place; only the target has lost its
  // signature.
  b_.Unsign(c_);
  VariableStore store = Open();
  EXPECT_EQ(FindCurrentRecord(R(head_), &store), R(a_));
  UINT8 buffer[4] = {};
  UINTN size = sizeof buffer;
  ASSERT_STATUS(EFI_SUCCESS, ReadRecordData(R(head_), 6, nullptr, &size, buffer, &store));
  EXPECT_EQ(size, 2u);
  EXPECT_EQ(buffer[0], 0x20);
  EXPECT_EQ(buffer[1], 0x21);
}

TEST_F(ChainTest, TornLinkEndsTheChainAtTheRecordBeforeIt) {
  // Programming A's link to C was cut: only some of its bits were cleared, so
  // it points far beyond FreeStart.
  b_.At(a_ + 6) = 0x7F;
  b_.At(a_ + 7) = 0xFF;
  b_.At(a_ + 8) = 0xFE;
  VariableStore store = Open();
  EXPECT_TRUE(IsValidRecord(R(a_), &store));
  EXPECT_EQ(FindCurrentRecord(R(head_), &store), R(a_));
  UINTN size = 0;
  EXPECT_EQ(GetRecordData(R(head_), 6, &store, &size), b_.Image().data() + a_ + 10);
  EXPECT_EQ(size, 2u);
  // The same in the head record: the variable keeps its first value.
  b_.At(head_ + 8) = 0x80;
  store = Open();
  EXPECT_EQ(FindCurrentRecord(R(head_), &store), R(head_));
}

TEST_F(ChainTest, InvalidHeadHasNoCurrentRecord) {
  b_.Unsign(head_);
  VariableStore store = Open();
  EXPECT_EQ(FindCurrentRecord(R(head_), &store), nullptr);
  EXPECT_EQ(GetRecordData(R(head_), 6, &store, nullptr), nullptr);
  UINT8 buffer[4];
  UINTN size = sizeof buffer;
  // An unusable head is reported as EFI_NOT_FOUND, the same as a null record. EFI_ABORTED is kept
  // for a valid record whose data cannot be located.
  EXPECT_STATUS(EFI_NOT_FOUND, ReadRecordData(R(head_), 6, nullptr, &size, buffer, &store));
  EXPECT_STATUS(EFI_NOT_FOUND, ReadRecordData(nullptr, 6, nullptr, &size, buffer, &store));
}

TEST_F(ChainTest, NameSizeThatLeavesNoDataIsAborted) {
  VariableStore store = Open();
  // The head has to be the current record here, because the name size is ignored for the data of
  // an update record and a wrong one would go unnoticed.
  b_.At(head_ + 6) = 0xFF;  // unlink: the head record is current
  b_.At(head_ + 7) = 0xFF;
  b_.At(head_ + 8) = 0xFF;
  // A name size of 64 cannot fit in the 18-byte head record, so there is no position for the data.
  EXPECT_EQ(GetRecordData(R(head_), 64, &store, nullptr), nullptr);
  UINT32 attributes = 0;
  UINTN size = 8;
  UINT8 buffer[8];
  EXPECT_STATUS(EFI_ABORTED, ReadRecordData(R(head_), 64, &attributes, &size, buffer, &store));
}

// ---------------------------------------------------------------------------
// Attributes and authentication trailers.

struct AuthCase {
  UINT8 extFlags;
  UINT32 reported;  // authentication bits reported
};

TEST(RecordAttributes, AuthBitsComeFromTheHeadTrailer) {
  // Only bits 0x30 are passed on: 0xEE & 0x30 is 0x20, and 0xC0 & 0x30 is 0.
  const AuthCase cases[] = {{0x00, 0x00}, {0x10, 0x10}, {0x20, 0x20}, {0x30, 0x30}, {0xEE, 0x20}, {0xC0, 0x00}};
  for (const AuthCase& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.extFlags));
    StoreImageBuilder b(256);
    b.HeadRecord(kValid | kAsciiName | kRuntime | kExtTrailer | kAuthWrite, 0, u"Auth", {1, 2},
                 AuthHeadTrailer(c.extFlags, 0x1122334455667788, 0xAB));
    VariableStore store = DescribeStore(b.Image(), kMainStoreFlags);
    UINT32 attributes = 0;
    ASSERT_STATUS(EFI_SUCCESS, GetRecordAttributes(RecordAt(b.Image(), 0), &store, &attributes));
    EXPECT_EQ(attributes, 0x07u | c.reported);
  }
}

TEST(RecordAttributes, Example0x27AndItsVariants) {
  struct Variant {
    const char* what;
    UINT8 flags;
    UINT8 storeFlags;
    UINT32 expected;
  };
  const UINT8 auth = kValid | kAsciiName | kExtTrailer | kAuthWrite;
  // The full value is 0x20 (auth) + 0x04 (runtime) + 0x02 (boot service) + 0x01 (non-volatile) =
  // 0x27. Auth bits need both the trailer and the auth-write flag, so a trailer with ExtFlags 0x20
  // but no such flag gives 0x07. The hardware error flag adds 0x08.
  const Variant variants[] = {
      {"auth + runtime, non-volatile", auth | kRuntime, kMainStoreFlags, 0x27},
      {"auth + runtime, volatile", auth | kRuntime, kVolatileStoreFlags, 0x26},
      {"auth, no runtime, non-volatile", auth, kMainStoreFlags, 0x23},
      {"trailer without NVAR_AUTH_WRITE", kValid | kAsciiName | kExtTrailer | kRuntime,
       kMainStoreFlags, 0x07},
      {"hardware error record", kValid | kAsciiName | kRuntime | kHwErrorRecord, kMainStoreFlags,
       0x0F},
      {"auth + runtime in a defaults store (non-volatile)", auth | kRuntime, kDefaultsStoreFlags, 0x27},
  };
  for (const Variant& v : variants) {
    SCOPED_TRACE(v.what);
    StoreImageBuilder b(256);
    // Trailer bytes are supplied exactly when the flag announces them; otherwise the end of the
    // data would be taken for ExtSize.
    const bool trailer = (v.flags & kExtTrailer) != 0;
    b.HeadRecord(v.flags, 0, u"Auth", {1, 2}, trailer ? AuthHeadTrailer(0x20, 1, 0) : Bytes{});
    VariableStore store = DescribeStore(b.Image(), v.storeFlags);
    UINT32 attributes = 0;
    ASSERT_STATUS(EFI_SUCCESS, GetRecordAttributes(RecordAt(b.Image(), 0), &store, &attributes));
    EXPECT_EQ(attributes, v.expected);
  }
}

TEST(RecordAttributes, UpdateRecordsAndNullsAreRejected) {
  StoreImageBuilder b(256);
  b.HeadRecord(kValid | kAsciiName, 0, u"V", {1});
  const std::size_t update = b.UpdateRecord(kValid, {2});
  VariableStore store = DescribeStore(b.Image(), kMainStoreFlags);
  // A recognisable start value shows that the output stays unwritten when the call refuses an
  // update record.
  UINT32 attributes = 0x5A5A;
  EXPECT_STATUS(EFI_INVALID_PARAMETER, GetRecordAttributes(RecordAt(b.Image(), update), &store, &attributes));
  EXPECT_EQ(attributes, 0x5A5Au);
  EXPECT_STATUS(EFI_INVALID_PARAMETER, GetRecordAttributes(nullptr, &store, &attributes));
  EXPECT_STATUS(EFI_INVALID_PARAMETER, GetRecordAttributes(RecordAt(b.Image(), 0), &store, nullptr));
}

TEST(AuthTrailer, DataSizeExcludesTheTrailerOnHeadAndUpdateRecords) {
  StoreImageBuilder b(256);
  b.Guid(0, kVendorA);
  const UINT8 flags = kValid | kAsciiName | kRuntime | kExtTrailer | kAuthWrite;
  const std::size_t head = b.HeadRecord(flags, 0, u"db", {1, 2, 3}, AuthHeadTrailer(0x20, 5, 0x77));
  VariableStore store = DescribeStore(b.Image(), kMainStoreFlags);
  UINTN nameSize = 0;
  ASSERT_TRUE(MatchRecord(RecordAt(b.Image(), head), u"db", &kVendorA, &nameSize, &store));
  EXPECT_EQ(nameSize, 3u);
  UINTN size = 0;
  UINT8* data = GetRecordData(RecordAt(b.Image(), head), nameSize, &store, &size);
  // Header 10, GUID index 1 and "db" with its terminator 3 put the data at 14. The trailer after
  // it is ExtFlags 1, stamp 8, digest 32 and ExtSize 2, together 43 bytes.
  EXPECT_EQ(OffsetOf(store, data), 14);
  EXPECT_EQ(size, 3u) << "43-byte trailer not counted";

  const std::size_t update = b.UpdateRecord(kValid | kExtTrailer, {4, 5, 6, 7, 8}, AuthUpdateTrailer(6));
  b.Link(head, update);
  // The store must be opened again after the append: with the old FreeStart the new link would
  // point beyond the written records' range as the store knows it, or to a record that does not
  // fit before FreeStart.
  store = DescribeStore(b.Image(), kMainStoreFlags);
  UINT8 buffer[16] = {};
  size = sizeof buffer;
  UINT32 attributes = 0;
  ASSERT_STATUS(EFI_SUCCESS, ReadRecordData(RecordAt(b.Image(), head), nameSize, &attributes, &size, buffer, &store));
  EXPECT_EQ(size, 5u) << "11-byte update trailer not counted";
  EXPECT_EQ(buffer[0], 4);
  EXPECT_EQ(buffer[4], 8);
  // The update carries no auth-write flag of its own, so taking the bits from the current record
  // would lose them.
  EXPECT_EQ(attributes, 0x27u) << "auth bits from the head record's ExtFlags";
}

// ---------------------------------------------------------------------------
// Names and GUIDs.

struct MatchCase {
  const char16_t* query;
  bool matches;
};

TEST(MatchRecord, LangMatchesOnlyLangInBothEncodings) {
  // Covers a longer name, a shorter one, other letter case, an empty name and a trailing space:
  // the match is exact and case-sensitive over the whole name.
  const MatchCase cases[] = {{u"Lang", true}, {u"LangCodes", false}, {u"Lan", false},
                             {u"lang", false}, {u"LANG", false}, {u"", false}, {u"Lang ", false}};
  for (UINT8 encoding : {kAsciiName, UINT8{0}}) {
    StoreImageBuilder b(256);
    b.Guid(0, kVendorA);
    b.HeadRecord(kValid | encoding, 0, u"Lang", {'e', 'n'});
    VariableStore store = DescribeStore(b.Image(), kMainStoreFlags);
    for (const MatchCase& c : cases) {
      SCOPED_TRACE(Narrow(c.query) + (encoding != 0 ? " vs 8-bit" : " vs UCS-2"));
      UINTN nameSize = 0;
      EXPECT_EQ(MatchRecord(RecordAt(b.Image(), 0), c.query, &kVendorA, &nameSize, &store), c.matches);
      if (c.matches) {
        // Four characters and a terminator take 5 bytes in 8-bit form and 10 in UCS-2. Callers
        // pass this size on to locate the data.
        EXPECT_EQ(nameSize, encoding != 0 ? 5u : 10u);
      }
    }
    EXPECT_FALSE(MatchRecord(RecordAt(b.Image(), 0), u"Lang", &kVendorB, nullptr, &store));
  }
}

TEST(MatchRecord, EightBitNamesAreZeroExtended) {
  StoreImageBuilder b(256);
  b.Guid(0, kVendorA);
  b.HeadRecord(kValid | kAsciiName, 0, u"Caf\u00E9", {1});
  VariableStore store = DescribeStore(b.Image(), kMainStoreFlags);
  EXPECT_EQ(b.Image()[14], 0xE9);
  EXPECT_TRUE(MatchRecord(RecordAt(b.Image(), 0), u"Caf\u00E9", &kVendorA, nullptr, &store));
  // 0x01E9 and 0x00E9 have the same low byte, so a comparison of bytes alone would accept the
  // wrong name.
  EXPECT_FALSE(MatchRecord(RecordAt(b.Image(), 0), u"Caf\u01E9", &kVendorA, nullptr, &store))
      << "the caller's character is not truncated to its low byte";
}

TEST(MatchRecord, Ucs2NamesCompareWholeCharacters) {
  StoreImageBuilder b(256);
  b.Guid(0, kVendorA);
  b.HeadRecord(kValid, 0, u"\u0141odz", {1});
  VariableStore store = DescribeStore(b.Image(), kMainStoreFlags);
  EXPECT_TRUE(MatchRecord(RecordAt(b.Image(), 0), u"\u0141odz", &kVendorA, nullptr, &store));
  // 0x0141 and 0x0041 differ only in the high byte, which the comparison must include.
  EXPECT_FALSE(MatchRecord(RecordAt(b.Image(), 0), u"\u0041odz", &kVendorA, nullptr, &store));
}

TEST(MatchRecord, UnterminatedStoredNamesNeverMatch) {
  // 8-bit "LangX" with its terminator replaced, ending the record and the image.
  {
    // The record needs 16 bytes (10 + 1 + 5) and the GUID table the other 16, so a reader that
    // runs past the record goes straight into the GUID.
    StoreImageBuilder b(16 + 16);
    b.Guid(0, kVendorA);
    b.HeadRecord(kValid | kAsciiName, 0, u"Lang", {});
    ASSERT_EQ(b.Cursor(), 16u);
    b.At(15) = 'X';
    VariableStore store = DescribeStore(b.Image(), kMainStoreFlags);
    ASSERT_TRUE(IsValidRecord(RecordAt(b.Image(), 0), &store));
    // Every character agrees with the stored bytes, but the record ends before a terminator, so
    // even the name with the X does not match.
    EXPECT_FALSE(MatchRecord(RecordAt(b.Image(), 0), u"LangX", &kVendorA, nullptr, &store));
    EXPECT_FALSE(MatchRecord(RecordAt(b.Image(), 0), u"Lang", &kVendorA, nullptr, &store));
  }
  // UCS-2 "AB" whose terminator would straddle the record's end: the record
  // has one byte 0x00 after the name, then the next record follows.
  {
    StoreImageBuilder b(64);
    b.Guid(0, kVendorA);
    // The record is 16 bytes long: index at 10, the two characters at 11 to 14, and a single zero
    // at 15, which is only half of a UCS-2 terminator.
    b.Record(kValid, {0x00, 'A', 0, 'B', 0, 0x00}, {}, {});
    b.Record(kValid, {0x00, 0x00, 0xFF}, {}, {});  // starts with the "missing" 0x00
    VariableStore store = DescribeStore(b.Image(), kMainStoreFlags);
    ASSERT_TRUE(IsValidRecord(RecordAt(b.Image(), 0), &store));
    EXPECT_FALSE(MatchRecord(RecordAt(b.Image(), 0), u"AB", &kVendorA, nullptr, &store));
  }
}

TEST(MatchRecord, InlineGuidsAndGuidIndices) {
  StoreImageBuilder b(256);
  b.Guid(0, kVendorA).Guid(1, kVendorB);
  // An inline GUID takes 16 bytes at offset 10 in place of the one-byte index, so the name starts
  // at 26. kVendorC is not in the GUID table, which shows that the record's own copy is used.
  const std::size_t inlined = b.InlineHeadRecord(kValid | kAsciiName, kVendorC, u"Inline", {1});
  const std::size_t indexed = b.HeadRecord(kValid, 1, u"Indexed", {2});
  VariableStore store = DescribeStore(b.Image(), kMainStoreFlags);
  UINTN nameSize = 0;
  EXPECT_TRUE(MatchRecord(RecordAt(b.Image(), inlined), u"Inline", &kVendorC, &nameSize, &store));
  EXPECT_EQ(nameSize, 7u);
  EXPECT_FALSE(MatchRecord(RecordAt(b.Image(), inlined), u"Inline", &kVendorA, nullptr, &store));
  EXPECT_TRUE(MatchRecord(RecordAt(b.Image(), indexed), u"Indexed", &kVendorB, &nameSize, &store));
  // "Indexed" and its terminator are 8 characters of 2 bytes each.
  EXPECT_EQ(nameSize, 16u);
  EXPECT_FALSE(MatchRecord(RecordAt(b.Image(), indexed), u"Indexed", &kVendorA, nullptr, &store));
  UINTN dataSize = 0;
  EXPECT_STATUS(EFI_BUFFER_TOO_SMALL,
                GetVariableFromStore(u"Inline", &kVendorC, nullptr, &dataSize, nullptr, &store, nullptr));
  EXPECT_EQ(dataSize, 1u);

  EXPECT_EQ(RecordGuid(RecordAt(b.Image(), inlined), &store),
            b.Image().data() + inlined + 10);
  // Index 1 is the second entry from the end, 32 bytes before the end of the image.
  EXPECT_EQ(RecordGuid(RecordAt(b.Image(), indexed), &store),
            b.Image().data() + 256 - 32);
}

TEST(MatchRecord, GuidsOutsideTheImageMatchNothing) {
  StoreImageBuilder b(64);
  b.Guid(0, kVendorA);
  const std::size_t far = b.HeadRecord(kValid | kAsciiName, 9, u"Far", {1});  // 9 * 16 > 48
  VariableStore store = DescribeStore(b.Image(), kMainStoreFlags);
  // Entry 9 would start 160 bytes before the end of a 64-byte image, so the lookup has to return
  // null instead of an address in front of the image.
  EXPECT_EQ(RecordGuid(RecordAt(b.Image(), far), &store), nullptr);
  EXPECT_FALSE(MatchRecord(RecordAt(b.Image(), far), u"Far", &kVendorA, nullptr, &store));

  // An inline GUID cut off by Size.
  StoreImageBuilder c(64);
  // The body has 5 bytes where an inline GUID needs 16. The empty name asked for below cannot
  // match either, since the GUID is tested as well.
  c.Record(kValid | kInlineGuid | kAsciiName, {1, 2, 3, 4, 5}, {}, {});
  VariableStore cut = DescribeStore(c.Image(), kMainStoreFlags);
  EXPECT_EQ(RecordGuid(RecordAt(c.Image(), 0), &cut), nullptr);
  EXPECT_FALSE(MatchRecord(RecordAt(c.Image(), 0), u"", &kVendorA, nullptr, &cut));
}

// ---------------------------------------------------------------------------
// IsSameVariable.

TEST(IsSameVariable, NameEncodingStoreKindGuidAndName) {
  struct Side {
    UINT8 flags;  // kAsciiName or 0, plus kInlineGuid for an inline GUID
    const char16_t* name;
    EFI_GUID guid;
    UINT8 storeFlags;
  };
  struct Case {
    const char* what;
    Side a, b;
    bool same;
  };
  // Store flags 1 and 7 share the non-volatile bit and count as the same kind, while 0 does not.
  // Unlike MatchRecord, this comparison treats an 8-bit name and a UCS-2 name with equal
  // characters as different, but where the GUID is stored makes no difference.
  const Case cases[] = {
      {"same 8-bit name and GUID", {kAsciiName, u"Lang", kVendorA, 1}, {kAsciiName, u"Lang", kVendorA, 7}, true},
      {"same UCS-2 name and GUID", {0, u"Lang", kVendorA, 1}, {0, u"Lang", kVendorA, 1}, true},
      {"index GUID vs inline GUID", {kAsciiName, u"Lang", kVendorA, 1}, {kAsciiName | kInlineGuid, u"Lang", kVendorA, 1}, true},
      {"8-bit vs UCS-2", {kAsciiName, u"Lang", kVendorA, 1}, {0, u"Lang", kVendorA, 1}, false},
      {"non-volatile vs volatile", {kAsciiName, u"Lang", kVendorA, 1}, {kAsciiName, u"Lang", kVendorA, 0}, false},
      {"defaults vs volatile", {kAsciiName, u"Lang", kVendorA, 7}, {kAsciiName, u"Lang", kVendorA, 0}, false},
      {"different GUID", {kAsciiName, u"Lang", kVendorA, 1}, {kAsciiName, u"Lang", kVendorB, 1}, false},
      {"prefix", {kAsciiName, u"Lang", kVendorA, 1}, {kAsciiName, u"LangCodes", kVendorA, 1}, false},
      {"case", {0, u"Lang", kVendorA, 1}, {0, u"LANG", kVendorA, 1}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto build = [](StoreImageBuilder& b, const Side& s) {
      b.Guid(0, s.guid);
      if ((s.flags & kInlineGuid) != 0) {
        b.InlineHeadRecord(kValid | s.flags, s.guid, s.name, {1});
      } else {
        b.HeadRecord(kValid | s.flags, 0, s.name, {1});
      }
    };
    StoreImageBuilder ba(256), bb(256);
    build(ba, c.a);
    build(bb, c.b);
    VariableStore sa = DescribeStore(ba.Image(), c.a.storeFlags);
    VariableStore sb = DescribeStore(bb.Image(), c.b.storeFlags);
    EXPECT_EQ(IsSameVariable(RecordAt(ba.Image(), 0), &sa, RecordAt(bb.Image(), 0), &sb), c.same);
    // The comparison is repeated with the sides swapped because the result must not depend on the
    // order of the arguments.
    EXPECT_EQ(IsSameVariable(RecordAt(bb.Image(), 0), &sb, RecordAt(ba.Image(), 0), &sa), c.same);
  }
}

TEST(IsSameVariable, UnterminatedEqualNamesAreNotTheSame) {
  StoreImageBuilder b(64);
  b.Guid(0, kVendorA);
  b.HeadRecord(kValid | kAsciiName, 0, u"Lang", {});
  b.At(15) = 'X';  // terminator overwritten; the record ends there
  VariableStore store = DescribeStore(b.Image(), kMainStoreFlags);
  // The record is compared with itself, so all bytes agree; only the missing terminator can make
  // the answer false.
  EXPECT_FALSE(IsSameVariable(RecordAt(b.Image(), 0), &store, RecordAt(b.Image(), 0), &store));
}

}  // namespace
}  // namespace nvtest
