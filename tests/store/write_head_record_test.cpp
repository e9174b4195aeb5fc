// WriteHeadRecord checked against the bytes it leaves: GUID storage, name
// encoding, flags, trailer, the room rule and the size limit.
#include <gtest/gtest.h>

#include "store/variable_auth_info.h"
#include "store/write_head_record.h"
#include "tests/support/memory_store_test.h"
#include "tests/support/recording_store_access.h"

namespace nvtest {
namespace {

// A GUID that differs from the others in its first bytes.
EFI_GUID NumberedGuid(unsigned n) {
  // Only Data1 changes with n, so different numbers give different GUIDs whose other 12 bytes are
  // equal. A comparison that skipped the first four bytes would confuse them.
  EFI_GUID guid = kVendorC;
  guid.Data1 = 0x10000000u + n;
  return guid;
}

// Shortens the calls that need no prefix. Data, attributes and authentication data still reach
// WriteHeadRecord unchanged.
EFI_STATUS WriteHead(VariableStore& store, const CHAR16* name, const EFI_GUID& guid,
                     const Bytes& data, UINT32 attributes = kNvBsRt,
                     const VariableAuthInfo* auth = nullptr) {
  return WriteHeadRecord(name, &guid, attributes, data.size(), data.data(), &store, nullptr, auth,
                         nullptr, 0);
}

// Each test opens a fresh image, writes through the recording ops and then inspects both the raw
// bytes and the store's own counters.
class WriteHeadRecordTest : public MemoryStoreTest {
 protected:
  // A store whose GUID table holds `guids` entries, each used by one record.
  void OpenWithGuids(unsigned guids, std::size_t imageSize = 8192) {
    StoreImageBuilder b(imageSize);
    for (unsigned i = 0; i < guids; ++i) {
      b.Guid(i, NumberedGuid(i));
      // The record is what makes the table entry count: GuidCount follows from the highest index
      // that records use, not from the table's contents. Each record takes 10 + 1 + 2 = 13 bytes,
      // so 256 of them plus a full table fill 3328 + 4096 = 7424 of the default 8192 bytes.
      b.HeadRecord(kValid | kAsciiName, static_cast<std::uint8_t>(i), u"V", {});
    }
    // The builder is local, so its image is copied. The ops and the store must be set up after the
    // copy, because both refer to the buffer that image_ now owns.
    image_ = b.Image();
    ops_.SetBase(image_.data());
    store_ = WritableStore(image_, ops_.Ops());
    ASSERT_EQ(store_.GuidCount, static_cast<INT16>(guids == 0 ? 0 : guids));
  }
  // Where the next record will start. Tests take it before the write, since a successful write
  // moves FreeStart.
  std::size_t FreeOffset() const { return static_cast<std::size_t>(store_.FreeStart - store_.Base); }
  // The table grows downwards from GuidTableTop, where entry 0 lies; entry 1 is 16 bytes lower,
  // towards the records.
  const UINT8* Table(unsigned entry) const { return store_.GuidTableTop - 16 * entry; }

  Bytes image_;
  RecordingStoreAccess ops_;
  VariableStore store_{};
};

// A GUID is looked up in the whole table before an entry is added, so both the last entry (3) and
// the first (0) are found and leave the count at 4.
TEST_F(WriteHeadRecordTest, AKnownGuidReusesItsIndexAndANewOneGetsTheNextEntry) {
  struct Case {
    EFI_GUID Guid;
    std::uint8_t Index;
    INT16 GuidCountAfter;
  };
  const Case cases[] = {{NumberedGuid(3), 3, 4}, {NumberedGuid(0), 0, 4}, {kVendorB, 4, 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(GuidText(c.Guid));
    OpenWithGuids(4);
    const std::size_t at = FreeOffset();
    ASSERT_STATUS(EFI_SUCCESS, WriteHead(store_, u"New", c.Guid, {7}));
    // Byte 9 of a record holds its flags. With kInlineGuid clear, byte 10 is an index into the
    // GUID table.
    EXPECT_EQ(image_[at + 9] & kInlineGuid, 0);
    EXPECT_EQ(image_[at + 10], c.Index);
    EXPECT_EQ(store_.GuidCount, c.GuidCountAfter);
    EXPECT_EQ(std::memcmp(Table(c.Index), &c.Guid, 16), 0);
    // The first slot after the counted ones must still be erased: slot 4 after a reuse, slot 5
    // after kVendorB was added.
    EXPECT_EQ(Table(store_.GuidCount)[0], 0xFF) << "no entry beyond the ones in use";
    EXPECT_EQ(ValueOf(store_, u"New", c.Guid), Bytes{7});
  }
}

// The index is a single byte, so the table ends at entry 255 and a further GUID has to travel in
// the record itself.
TEST_F(WriteHeadRecordTest, AFullGuidTableStoresANewGuidInline) {
  struct Case {
    unsigned TableEntries;
    EFI_GUID Guid;
    bool Inline;
    INT16 GuidCountAfter;
  };
  const Case cases[] = {
      {256, kVendorB, true, 256},        // no 257th entry
      {256, NumberedGuid(7), false, 256},  // a GUID in the table keeps its index
      {255, kVendorB, false, 256},       // entry 255 is still free
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.TableEntries << " entries, " << GuidText(c.Guid));
    OpenWithGuids(c.TableEntries);
    const std::size_t at = FreeOffset();
    ASSERT_STATUS(EFI_SUCCESS, WriteHead(store_, u"X", c.Guid, {1, 2}));
    EXPECT_EQ((image_[at + 9] & kInlineGuid) != 0, c.Inline);
    if (c.Inline) {
      // The 16 GUID bytes take the place of the index byte, which moves the name from offset 11 to
      // 26.
      EXPECT_EQ(std::memcmp(&image_[at + 10], &c.Guid, 16), 0);
      // Header, GUID, "X" with its terminator and two data bytes: 30 in all, against 15 with an
      // index. The sum fits in the low byte of the size field.
      EXPECT_EQ(image_[at + 4], 10 + 16 + 2 + 2);
    }
    EXPECT_EQ(store_.GuidCount, c.GuidCountAfter);
    EXPECT_EQ(ValueOf(store_, u"X", c.Guid), (Bytes{1, 2}));
  }
}

TEST_F(WriteHeadRecordTest, ANameIsStoredWithOneBytePerCharacterExactlyWhenAllAreBelow0x100) {
  struct Case {
    const CHAR16* Name;
    bool Ascii;
    Bytes Stored;  // name bytes in the record, terminator included
  };
  // 0xFF and 0x100 are the two sides of the boundary. In the last case a single wide character
  // forces two bytes for 'a' as well, because the encoding is chosen for the whole name. UCS-2
  // characters are stored low byte first, so 0x20AC becomes AC 20.
  const Case cases[] = {
      {u"Lang", true, {'L', 'a', 'n', 'g', 0}},
      {u"Caf\u00E9", true, {'C', 'a', 'f', 0xE9, 0}},
      {u"\u00FF", true, {0xFF, 0}},
      {u"\u0100", false, {0x00, 0x01, 0, 0}},
      {u"a\u20AC", false, {'a', 0, 0xAC, 0x20, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Narrow(c.Name));
    OpenWithGuids(1);
    const std::size_t at = FreeOffset();
    ASSERT_STATUS(EFI_SUCCESS, WriteHead(store_, c.Name, NumberedGuid(0), {0x42}));
    EXPECT_EQ((image_[at + 9] & kAsciiName) != 0, c.Ascii);
    // The GUID is known, so one index byte at offset 10 precedes the name. For "Lang" the name
    // covers offsets 11 to 15 and the data byte lies at 16.
    EXPECT_EQ(Bytes(&image_[at + 11], &image_[at + 11 + c.Stored.size()]), c.Stored);
    EXPECT_EQ(image_[at + 11 + c.Stored.size()], 0x42) << "data follows the name";
    EXPECT_EQ(ValueOf(store_, c.Name, NumberedGuid(0)), Bytes{0x42});
  }
}

TEST_F(WriteHeadRecordTest, FlagsAndTrailerFollowTheAttributes) {
  struct Case {
    UINT32 Attributes;
    std::uint8_t Flags;     // with NVAR_ASCII_NAME for the name "F"
    std::uint16_t ExtSize;  // 0: no trailer
  };
  // 0x82 is the valid bit 0x80 plus the 8-bit name bit 0x02; runtime access adds 0x01 and the
  // hardware error attribute 0x20. Either authenticated attribute adds 0x40 and 0x10, so the flags
  // byte alone cannot tell the two apart.
  const Case cases[] = {
      {EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS, 0x82, 0},
      {kNvBsRt, 0x83, 0},
      {kNvBsRt | EFI_VARIABLE_HARDWARE_ERROR_RECORD, 0xA3, 0},
      {kNvBsRt | EFI_VARIABLE_AUTHENTICATED_WRITE_ACCESS, 0xD3, 43},
      {kNvBsRt | EFI_VARIABLE_TIME_BASED_AUTHENTICATED_WRITE_ACCESS, 0xD3, 43},
  };
  VariableAuthInfo auth{};
  // Every byte within a field differs, so a shifted or reversed copy would show up in the
  // comparison.
  for (std::size_t i = 0; i < 8; ++i) auth.AuthStamp[i] = static_cast<UINT8>(0x10 + i);
  for (std::size_t i = 0; i < 32; ++i) auth.AuthDigest[i] = static_cast<UINT8>(0xC0 + i);
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "attributes 0x" << std::hex << c.Attributes);
    OpenWithGuids(1);
    const std::size_t at = FreeOffset();
    // auth is passed in every case; without an authenticated-write attribute it must not produce a
    // trailer.
    ASSERT_STATUS(EFI_SUCCESS, WriteHead(store_, u"F", NumberedGuid(0), {0x55}, c.Attributes,
                                         &auth));
    EXPECT_EQ(image_[at + 9], c.Flags);
    const std::size_t size = image_[at + 4];
    // 14 bytes without a trailer and 57 with one; both fit in the low byte of the size field.
    EXPECT_EQ(size, 10u + 1 + 2 + 1 + c.ExtSize);
    if (c.ExtSize == 0) continue;
    // ExtFlags = the two authenticated-write bits, AuthStamp, AuthDigest, ExtSize.
    const UINT8* trailer = &image_[at + size - c.ExtSize];
    // The mask keeps 0x10 (authenticated) and 0x20 (time-based), the distinction that the record's
    // flags lack.
    EXPECT_EQ(trailer[0], c.Attributes & 0x30);
    EXPECT_EQ(Bytes(trailer + 1, trailer + 9), Bytes(auth.AuthStamp, auth.AuthStamp + 8));
    EXPECT_EQ(Bytes(trailer + 9, trailer + 41), Bytes(auth.AuthDigest, auth.AuthDigest + 32));
    EXPECT_EQ(trailer[41], 0x2B);
    EXPECT_EQ(trailer[42], 0x00);
    UINT32 attributes = 0;
    EXPECT_EQ(ValueOf(store_, u"F", NumberedGuid(0), &attributes), Bytes{0x55});
    // Reading back has to combine flags and trailer to arrive at the exact attributes that were
    // written.
    EXPECT_EQ(attributes, c.Attributes);
  }
}

// The prefix is passed both times, and only the attribute decides: the value is {4} for a plain
// write and {1, 2, 3, 4} when appending.
TEST_F(WriteHeadRecordTest, APrefixIsWrittenOnlyWithAppendWrite) {
  const UINT8 prefix[] = {1, 2, 3};
  const UINT8 data[] = {4};
  for (const bool append : {false, true}) {
    SCOPED_TRACE(append ? "APPEND_WRITE" : "plain write");
    OpenWithGuids(1);
    const UINT32 attributes = kNvBsRt | (append ? EFI_VARIABLE_APPEND_WRITE : 0);
    ASSERT_STATUS(EFI_SUCCESS, WriteHeadRecord(u"P", &kVendorA, attributes, 1, data, &store_,
                                               nullptr, nullptr, prefix, sizeof prefix));
    EXPECT_EQ(ValueOf(store_, u"P", kVendorA), append ? (Bytes{1, 2, 3, 4}) : Bytes{4});
  }
}

// The records must end at least one header below the lowest GUID entry in use,
// after making room for the new entry when the GUID is new.
TEST_F(WriteHeadRecordTest, RoomRuleBoundary) {
  struct Case {
    bool KnownGuid;
    std::ptrdiff_t BeyondLimit;  // bytes the record would end past the limit
    EFI_STATUS Expected;
  };
  const Case cases[] = {{true, 0, EFI_SUCCESS},
                        {true, 1, EFI_OUT_OF_RESOURCES},
                        {false, 0, EFI_SUCCESS},
                        {false, 1, EFI_OUT_OF_RESOURCES}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << (c.KnownGuid ? "known" : "new") << " GUID, "
                                      << c.BeyondLimit << " past the limit");
    OpenWithGuids(2, 1024);
    // With 1024 bytes and two GUIDs, GuidTableTop is at 1008, so a record with a known GUID may
    // end at 1008 - 32 - 10 = 966. A new GUID needs 16 more bytes for its entry, which lowers the
    // limit to 950.
    const UINT8* limit = store_.GuidTableTop - 16 * store_.GuidCount - 10 - (c.KnownGuid ? 0 : 16);
    // Record "R": 10 header + 1 index + 2 name bytes + data.
    const std::ptrdiff_t dataSize = (limit - store_.FreeStart) - 13 + c.BeyondLimit;
    // The two "V" records end at 26, so the largest data that fits is 966 - 26 - 13 = 927 bytes,
    // or 911 with a new GUID.
    const Bytes data = Pattern(static_cast<std::size_t>(dataSize), 3);
    const UINT8* before = store_.FreeStart;
    ops_.ClearLog();
    EXPECT_STATUS(c.Expected, WriteHead(store_, u"R", c.KnownGuid ? NumberedGuid(1) : kVendorB,
                                        data));
    if (c.Expected == EFI_SUCCESS) {
      EXPECT_EQ(store_.FreeStart, limit);
    } else {
      EXPECT_EQ(store_.FreeStart, before);
      // The room check comes before BeginWrite, so a refusal leaves no trace in the log, and a new
      // GUID is not entered in the table either.
      EXPECT_TRUE(ops_.Calls().empty()) << Describe(ops_.Calls());
      EXPECT_EQ(store_.GuidCount, 2);
    }
  }
}

TEST_F(WriteHeadRecordTest, ARecordOverTheLargestSizeIsRefusedBeforeAnythingIsProgrammed) {
  // Big enough that only the size limit stands in the way.
  OpenWithGuids(1, 0x11000);
  // Stands in for the data and prefix of the refused cases, whose sizes claim far more than one
  // byte. That works only as long as the refusal comes before any read.
  const UINT8 byte = 0;
  struct Case {
    const char* What;
    UINTN DataSize;
    UINTN PrefixSize;
    EFI_STATUS Expected;
  };
  // Record "S" with a known GUID: 13 bytes besides prefix and data.
  const Case cases[] = {
      {"Size 0xFFFE", 0xFFFE - 13, 0, EFI_SUCCESS},
      {"Size 0xFFFF", 0xFFFF - 13, 0, EFI_OUT_OF_RESOURCES},
      {"prefix and data together over the limit", 0x8000, 0x8000, EFI_OUT_OF_RESOURCES},
      {"a data size that would wrap the sum", ~UINTN{0} - 5, 0, EFI_OUT_OF_RESOURCES},
      {"a prefix size that would wrap the sum", 1, ~UINTN{0} - 5, EFI_OUT_OF_RESOURCES},
  };
  const Bytes big(0x10000, 0x33);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    ops_.ClearLog();
    // Taken anew for each case, because the store is not reopened and the first case moves
    // FreeStart.
    const UINT8* before = store_.FreeStart;
    const bool real = c.Expected == EFI_SUCCESS;
    EXPECT_STATUS(c.Expected,
                  WriteHeadRecord(u"S", &kVendorC, kNvBsRt | EFI_VARIABLE_APPEND_WRITE, c.DataSize,
                                  real ? big.data() : &byte, &store_, nullptr, nullptr,
                                  real ? big.data() : &byte, c.PrefixSize));
    if (real) {
      EXPECT_EQ(store_.LastRecordSize, 0xFFFE);
      continue;
    }
    EXPECT_TRUE(ops_.Calls().empty()) << Describe(ops_.Calls());
    EXPECT_EQ(store_.FreeStart, before);
  }
}

// In an image smaller than a full GUID table, a record's GUID index can count
// entries that would lie below the image: they are never looked at, and the
// room rule then leaves no room.
TEST_F(WriteHeadRecordTest, GuidEntriesBelowASmallImageAreNeverRead) {
  // Only entries 0 to 15 can lie within 256 bytes; entry 200 would start at 240 - 3200, far below
  // the image.
  StoreImageBuilder b(256);
  b.Guid(0, kVendorA);
  b.HeadRecord(kValid | kAsciiName, 200, u"Far", {1});
  Bytes small = b.Image();
  VariableStore store = WritableStore(small, ops_.Ops());
  // One record with index 200 is enough to make the count 201, though the table holds a single
  // GUID.
  ASSERT_EQ(store.GuidCount, 201);
  ops_.SetBase(small.data());
  // kVendorA is found in entry 0, while kVendorB matches nothing and makes the search run on to
  // the bottom of the image. Both then fail on room, as 201 counted entries need 3216 bytes.
  for (const EFI_GUID* guid : {&kVendorA, &kVendorB}) {
    ops_.ClearLog();
    EXPECT_STATUS(EFI_OUT_OF_RESOURCES, WriteHead(store, u"X", *guid, {1}));
    EXPECT_TRUE(ops_.Calls().empty());
  }
}

TEST_F(WriteHeadRecordTest, AStoreWithoutOpsIsReadOnly) {
  OpenWithGuids(1);
  // The store stays valid for reading; only the means to program it are gone.
  store_.Ops = nullptr;
  // A full copy, because without ops there is no call log to show that nothing was written.
  const Bytes before = image_;
  EXPECT_STATUS(EFI_UNSUPPORTED, WriteHead(store_, u"X", kVendorA, {1}));
  EXPECT_EQ(image_, before);
}

}  // namespace
}  // namespace nvtest
