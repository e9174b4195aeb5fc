// Opening a store (header size, navigation, scan), walking records
// and nested defaults stores.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "store/nvram_guids.h"
#include "store/record_walk.h"
#include "store/store_header.h"
#include "store/store_navigation.h"
#include "store/variable_lookup.h"
#include "store/variable_store.h"
#include "tests/support/store_fixture.h"

namespace nvtest {
namespace {

// GUID table entry 0 takes the last 16 bytes of an image, here 240 to 255, and further entries
// follow downwards, while records grow up from the start towards them.
constexpr std::size_t kImage = 256;

// Writes the low width bytes of value in little-endian order: 0x78 with width 2 gives 78 00. An
// offset outside the image aborts the run, since a test that corrupts the heap would prove
// nothing.
void PutLe(Bytes& image, std::size_t at, UINT64 value, int width) {
  if (at + static_cast<std::size_t>(width) > image.size()) std::abort();
  for (int i = 0; i < width; ++i) image[at + static_cast<std::size_t>(i)] = static_cast<UINT8>(value >> (8 * i));
}

// ---------------------------------------------------------------------------
// GetStoreHeaderSize.

struct HeaderCase {
  const char* what;
  UINT32 extOffset;  // written at 0x34; 0: none
  UINT32 extSize;    // written at extOffset + 16 when extOffset != 0
  UINT32 expected;
};

// The result is the end of the extended header rounded up to a multiple of 8: 0x78 + 0x14 = 140
// gives 144 (0x90). An offset below 72 would overlap the plain header, and a size below 20 is
// refused. 212 + 20 and 72 + 160 both end at 232, the largest end accepted here, while 213 + 20 =
// 233 fails. Added in 32 bits, 0x78 + 0xFFFFFFFF would wrap to 0x77 and look small.
const HeaderCase kHeaderCases[] = {
    {"plain volume", 0, 0, 72},
    {"ext header 0x78 + 0x14", 0x78, 0x14, 0x90},
    {"ext header 72 + 20", 72, 20, 96},
    {"ext header 212 + 20, rounded up", 212, 20, 232},
    {"ext header size 160", 72, 160, 232},
    {"ext header size 21 rounds up", 72, 21, 96},
    {"ext offset 213", 213, 20, 0},
    {"ext offset 71", 71, 20, 0},
    {"ext offset 1", 1, 20, 0},
    {"ext header size 19", 0x78, 19, 0},
    {"ext header size 161", 0x78, 161, 0},
    {"ext header size 0xFFFFFFFF", 0x78, 0xFFFFFFFF, 0},
};

TEST(GetStoreHeaderSize, ExtendedHeaderRules) {
  for (const HeaderCase& c : kHeaderCases) {
    SCOPED_TRACE(c.what);
    Bytes image = MakeVolumeImage(4096, NvramFileGuid);
    PutLe(image, 0x34, c.extOffset, 2);
    // Offset 0 means that there is no extended header; a size written then would land at byte 16,
    // inside the volume header itself.
    if (c.extOffset != 0) PutLe(image, c.extOffset + 16, c.extSize, 4);
    EXPECT_EQ(GetStoreHeaderSize(image.data(), image.size()), c.expected);
  }
}

// The unchanged image is measured first, so a 0 from one of the damaged copies can only come from
// the field changed in it.
TEST(GetStoreHeaderSize, NotAVolume) {
  Bytes image = MakeVolumeImage(4096, NvramFileGuid);
  EXPECT_EQ(GetStoreHeaderSize(image.data(), image.size()), 72u);
  Bytes badSignature = image;
  // Byte 0x28 is the first of the volume signature. The 16-bit header length at 0x30 is 72 in a
  // good image, and the 0x50 written below makes it 80.
  badSignature[0x28] = '-';
  EXPECT_EQ(GetStoreHeaderSize(badSignature.data(), badSignature.size()), 0u);
  Bytes badLength = image;
  PutLe(badLength, 0x30, 0x50, 2);
  EXPECT_EQ(GetStoreHeaderSize(badLength.data(), badLength.size()), 0u);
  Bytes erased(4096, 0xFF);
  EXPECT_EQ(GetStoreHeaderSize(erased.data(), erased.size()), 0u);
  EXPECT_EQ(GetStoreHeaderSize(nullptr, 4096), 0u);
}

TEST(GetStoreHeaderSize, ReadsStayInsideShortImages) {
  const Bytes volume = MakeVolumeImage(4096, NvramFileGuid);
  // Shorter than the 72-byte header (exact-size copies: ASan sees any over-read).
  Bytes tiny(volume.begin(), volume.begin() + 71);
  EXPECT_EQ(GetStoreHeaderSize(tiny.data(), tiny.size()), 0u);
  // Extended header announced at 0x78 but the image ends before its size field.
  Bytes cut(volume.begin(), volume.begin() + 0x78 + 18);
  // The size field covers bytes 136 to 139, but the image ends with byte 137, so half of the field
  // is missing.
  PutLe(cut, 0x34, 0x78, 2);
  EXPECT_EQ(GetStoreHeaderSize(cut.data(), cut.size()), 0u);
  // 140 bytes just hold the whole size field. The result, 140 rounded up to 144, is larger than
  // the image: the image size bounds what is read, not what is returned.
  Bytes justEnough(volume.begin(), volume.begin() + 0x78 + 20);
  PutLe(justEnough, 0x34, 0x78, 2);
  PutLe(justEnough, 0x78 + 16, 0x14, 4);
  EXPECT_EQ(GetStoreHeaderSize(justEnough.data(), justEnough.size()), 0x90u);
}

// ---------------------------------------------------------------------------
// Opening stores.

class StoreOpenTest : public StoreStateTest {};

// The store starts 72 + 24 = 96 bytes into the volume, and DescribeStore is told so through its
// header argument. Only the records shift by this; the GUID table still hangs from the end of the
// whole image.
TEST_F(StoreOpenTest, VolumeImageOpensBehindItsHeaders) {
  StoreImageBuilder b(4096, kVolumeHeaderSize);
  const Bytes volume = MakeVolumeImage(4096, NvramFileGuid);
  std::copy(volume.begin(), volume.begin() + kVolumeHeaderSize, b.Image().begin());
  b.Guid(0, kVendorA);
  const std::size_t first = b.HeadRecord(kValid | kAsciiName | kRuntime, 0, u"Timeout", {5, 0});
  const UINT32 header = GetStoreHeaderSize(b.Image().data(), b.Image().size()) + 24;
  // The builder has already placed the record at kVolumeHeaderSize, so the measured header must
  // agree with it before the checks below mean anything.
  ASSERT_EQ(header, kVolumeHeaderSize);

  VariableStore store = DescribeStore(b.Image(), kMainStoreFlags, header);
  EXPECT_EQ(store.FirstRecord, RecordAt(b.Image(), first));
  EXPECT_EQ(store.GuidTableTop, b.Image().data() + 4096 - 16);
  EXPECT_EQ(OffsetOf(store, store.FreeStart), static_cast<std::ptrdiff_t>(b.Cursor()));
  EXPECT_EQ(store.GuidCount, 1);
  EXPECT_NE(FindVariableInStore(u"Timeout", &kVendorA, nullptr, &store), nullptr);
}

// When no record follows the header, FreeStart is set to the first record position at once, even
// by a read-only scan, and FinishStoreScan has nothing to correct. A store that holds records
// keeps FreeStart at its end until that call.
TEST_F(StoreOpenTest, EmptyStore) {
  for (UINT32 header : {0u, static_cast<UINT32>(kVolumeHeaderSize)}) {
    SCOPED_TRACE(header);
    Bytes image = header == 0 ? Bytes(kImage, 0xFF) : MakeVolumeImage(4096, NvramFileGuid);
    VariableStore store = DescribeStore(image, kMainStoreFlags, header, Scan::kReadOnly);
    EXPECT_EQ(store.FirstRecord, RecordAt(image, header));
    EXPECT_EQ(FirstActiveRecord(&store), nullptr);
    EXPECT_EQ(store.FreeStart, RecordBytes(store.FirstRecord));
    EXPECT_EQ(store.GuidCount, 0);
    EXPECT_EQ(store.LastRecordSize, 0);
    EXPECT_EQ(store.EnumCursor, nullptr);
    EXPECT_EQ(store.GuidTableTop, image.data() + image.size() - 16);
    FinishStoreScan(&store);
    EXPECT_EQ(store.FreeStart, RecordBytes(store.FirstRecord));
    EXPECT_EQ(store.GuidCount, 0);
    EXPECT_EQ(store.LastRecordSize, 0);
  }
}

// A deleted record still occupies its bytes and its GUID index. The full scan therefore puts
// FreeStart behind its 10 + 1 + 5 + 2 = 18 bytes, and index 2 gives a GuidCount of 3, so neither
// is handed out again.
TEST_F(StoreOpenTest, OnlyRecordDeleted) {
  StoreImageBuilder b(kImage);
  b.Guid(0, kVendorA).Guid(1, kVendorA).Guid(2, kVendorA);
  const std::size_t r = b.HeadRecord(kValid | kAsciiName, 2, u"Gone", {1, 2});
  b.Delete(r);
  VariableStore store = DescribeStore(b.Image(), kMainStoreFlags, 0, Scan::kReadOnly);
  EXPECT_EQ(FirstActiveRecord(&store), nullptr);
  EXPECT_EQ(store.FirstRecord, RecordAt(b.Image(), r)) << "the deleted record stays first";
  EXPECT_EQ(store.FreeStart, b.Image().data() + kImage) << "not empty: FreeStart left at the end";
  FinishStoreScan(&store);
  EXPECT_EQ(OffsetOf(store, store.FreeStart), static_cast<std::ptrdiff_t>(b.Cursor()));
  EXPECT_EQ(store.LastRecordSize, b.Cursor());
  EXPECT_EQ(store.GuidCount, 3);
  EXPECT_EQ(FindVariableInStore(u"Gone", &kVendorA, nullptr, &store), nullptr);
  UINTN size = 0;
  EXPECT_STATUS(EFI_NOT_FOUND,
                GetVariableFromStore(u"Gone", &kVendorA, nullptr, &size, nullptr, &store, nullptr));
}

// The first record alone decides whether a store is empty. Offsets count from the start of that
// record: 0 to 3 are the signature, 4 and 5 the Size, 9 the Flags. A size of 10 is the bare
// header, with no room for a GUID index or a name.
TEST_F(StoreOpenTest, InvalidFirstRecordMeansEmptyEvenWithValidRecordsAfter) {
  struct Damage {
    const char* what;
    std::size_t offset;
    UINT8 value;
  };
  const Damage damages[] = {
      {"signature never programmed", 0, 0xFF},
      {"wrong signature", 3, 'X'},
      {"flags erased", 9, 0xFF},
      {"size 10", 4, 10},
  };
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.what);
    StoreImageBuilder b(kImage, 8);
    b.Guid(0, kVendorA);
    b.HeadRecord(kValid | kAsciiName, 0, u"First", {1});
    b.HeadRecord(kValid | kAsciiName, 0, u"Second", {2});
    b.HeadRecord(kValid | kAsciiName, 0, u"Third", {3});
    // Offset 0 stands for the unsigned case: Unsign does the damage and the value is not used.
    if (d.offset == 0) {
      b.Unsign(8);
    } else {
      b.At(8 + d.offset) = d.value;
    }
    VariableStore store = DescribeStore(b.Image(), kMainStoreFlags, 8);
    EXPECT_EQ(FirstActiveRecord(&store), nullptr);
    EXPECT_EQ(store.FirstRecord, RecordAt(b.Image(), 8));
    EXPECT_EQ(store.FreeStart, b.Image().data() + 8);
    EXPECT_EQ(store.GuidCount, 0);
    EXPECT_EQ(store.LastRecordSize, 0);
    EXPECT_EQ(FindVariableInStore(u"Second", &kVendorA, nullptr, &store), nullptr);
    EXPECT_EQ(FindVariableInStore(u"Third", &kVendorA, nullptr, &store), nullptr);
  }
}

// Old takes 10 + 1 + 4 + 1 = 16 bytes, so FirstRecord moves from 0 to 16 and later walks need not
// pass the deleted record again. FreeStart is still the end of both records, 32.
TEST_F(StoreOpenTest, FirstRecordMovesToTheFirstActiveRecord) {
  StoreImageBuilder b(kImage);
  b.Guid(0, kVendorA);
  const std::size_t deleted = b.HeadRecord(kValid | kAsciiName, 0, u"Old", {1});
  b.Delete(deleted);
  const std::size_t active = b.HeadRecord(kValid | kAsciiName, 0, u"New", {2});
  VariableStore store = DescribeStore(b.Image(), kMainStoreFlags);
  EXPECT_EQ(store.FirstRecord, RecordAt(b.Image(), active));
  EXPECT_EQ(FirstActiveRecord(&store), RecordAt(b.Image(), active));
  EXPECT_EQ(OffsetOf(store, store.FreeStart), static_cast<std::ptrdiff_t>(b.Cursor()));
}

// FinishStoreScan and the record whose write stopped after its header.
struct TailCase {
  const char* what;
  UINT32 tailSize;  // Size programmed into the unsigned record after "B"; 0: none written
  bool secondTail;  // another unsigned record follows the first
  // Whether FreeStart is expected behind the unsigned record.
  bool stepped;
};

// The Size of an unsigned record is believed only if it fits the room, and then FreeStart goes
// behind the bytes already programmed. With 188 the record ends at 36 + 188 = 224, 16 bytes below
// the table entry in use; with 189 it is not stepped over and FreeStart stays at 36.
TEST_F(StoreOpenTest, FinishStoreScanStepsOverOnePartlyWrittenRecord) {
  // Records end at 8 + 14 + 14 = 36; one GUID in use: the room below the GUID
  // table is 256 - 16 - 16 - 36 = 188 bytes.
  const TailCase cases[] = {
      {"nothing after the last record", 0, false, false},
      {"one unsigned record", 20, false, true},
      {"two unsigned records: only the first is stepped over", 20, true, true},
      {"size exactly the room left", 188, false, true},
      {"size one more than the room", 189, false, false},
  };
  for (const TailCase& c : cases) {
    SCOPED_TRACE(c.what);
    StoreImageBuilder b(kImage, 8);
    b.Guid(0, kVendorA);
    b.HeadRecord(kValid | kAsciiName, 0, u"A", {1});
    const std::size_t last = b.HeadRecord(kValid | kAsciiName, 0, u"B", {2});
    const std::size_t end = b.Cursor();
    ASSERT_EQ(end, 36u);
    if (c.tailSize != 0) {
      // Header programmed, signature not: Size, Next erased, Flags valid.
      b.At(end + 4) = static_cast<UINT8>(c.tailSize);
      b.At(end + 5) = static_cast<UINT8>(c.tailSize >> 8);
      b.At(end + 9) = kValid | kAsciiName;
      if (c.secondTail) {
        // The second header lies at 36 + 20 = 56, and FreeStart stops right there.
        b.At(end + c.tailSize + 4) = 30;
        b.At(end + c.tailSize + 5) = 0;
        b.At(end + c.tailSize + 9) = kValid | kAsciiName;
      }
    }
    VariableStore store = DescribeStore(b.Image(), kMainStoreFlags, 8);
    EXPECT_EQ(store.GuidCount, 1);
    const std::size_t lastSize = end - last;
    EXPECT_EQ(OffsetOf(store, store.FreeStart),
              static_cast<std::ptrdiff_t>(end + (c.stepped ? c.tailSize : 0)));
    // The bytes stepped over are added to the size of the last record: 14 + 20 = 34. FreeStart
    // minus LastRecordSize, 56 - 34 = 22, is thus still the start of B.
    EXPECT_EQ(store.LastRecordSize, lastSize + (c.stepped ? c.tailSize : 0));
  }
}

// Unsigning a record leaves its Size intact, and the walk uses that to get past it: Torn lies at
// 14 and is 17 bytes long, so C is found at 31. FreeStart must end up behind C, or the next write
// would hit programmed bytes.
TEST_F(StoreOpenTest, NavigationStepsOverAnUnsignedRecordToLaterOnes) {
  StoreImageBuilder b(kImage);
  b.Guid(0, kVendorA);
  b.HeadRecord(kValid | kAsciiName, 0, u"A", {1});
  const std::size_t torn = b.HeadRecord(kValid | kAsciiName, 0, u"Torn", {2});
  const std::size_t c = b.HeadRecord(kValid | kAsciiName, 0, u"C", {3});
  b.Unsign(torn);
  VariableStore store = DescribeStore(b.Image(), kMainStoreFlags);
  EXPECT_EQ(NextValidRecord(RecordAt(b.Image(), 0), &store), RecordAt(b.Image(), c));
  EXPECT_EQ(NextValidRecord(RecordAt(b.Image(), torn), &store), RecordAt(b.Image(), c))
      << "starting on an invalid record gives the next valid one";
  EXPECT_EQ(OffsetOf(store, store.FreeStart), static_cast<std::ptrdiff_t>(b.Cursor()));
  EXPECT_NE(FindVariableInStore(u"C", &kVendorA, nullptr, &store), nullptr);
  EXPECT_EQ(FindVariableInStore(u"Torn", &kVendorA, nullptr, &store), nullptr);
}

// The Size of an unsigned record is the only way to the one after it, so an impossible value ends
// the walk. 10 or less does not get past the header, and following 0 would loop for ever; 0x1000
// and the erased 0xFFFF lead out of the 256-byte image. C can then no longer be found although its
// own bytes are intact.
TEST_F(StoreOpenTest, NavigationStopsAtAnImplausibleSize) {
  for (UINT32 size : {0u, 5u, 10u, 0xFFFFu, 0x1000u}) {
    SCOPED_TRACE(size);
    StoreImageBuilder b(kImage);
    b.Guid(0, kVendorA);
    b.HeadRecord(kValid | kAsciiName, 0, u"A", {1});
    const std::size_t bad = b.HeadRecord(kValid | kAsciiName, 0, u"Bad", {2});
    b.HeadRecord(kValid | kAsciiName, 0, u"C", {3});
    b.Unsign(bad);
    b.At(bad + 4) = static_cast<UINT8>(size);
    b.At(bad + 5) = static_cast<UINT8>(size >> 8);
    VariableStore store = DescribeStore(b.Image(), kMainStoreFlags, 0, Scan::kReadOnly);
    EXPECT_EQ(NextValidRecord(RecordAt(b.Image(), 0), &store), nullptr);
    EXPECT_EQ(FindVariableInStore(u"C", &kVendorA, nullptr, &store), nullptr);
  }
}

// The records lie at 0 (A), 14 (its update), 25 (Gone) and 42 (C). A valid record may be an update
// or deleted, so NextValidRecord visits all four, while NextActiveRecord goes from A straight to
// C.
TEST_F(StoreOpenTest, WalkBoundaries) {
  StoreImageBuilder b(kImage);
  b.Guid(0, kVendorA);
  const std::size_t a = b.HeadRecord(kValid | kAsciiName, 0, u"A", {1});
  const std::size_t update = b.UpdateRecord(kValid, {9});
  b.Link(a, update);
  const std::size_t gone = b.HeadRecord(kValid | kAsciiName, 0, u"Gone", {2});
  b.Delete(gone);
  const std::size_t c = b.HeadRecord(kValid | kAsciiName, 0, u"C", {3});
  VariableStore store = DescribeStore(b.Image(), kMainStoreFlags);
  EXPECT_EQ(NextValidRecord(nullptr, &store), nullptr);
  // FreeStart is the first byte behind the records; it lies inside the image, but no record may be
  // taken from there.
  EXPECT_EQ(NextValidRecord(reinterpret_cast<NvarRecord*>(store.FreeStart), &store), nullptr);
  EXPECT_EQ(NextValidRecord(RecordAt(b.Image(), c), &store), nullptr);
  EXPECT_EQ(NextValidRecord(RecordAt(b.Image(), a), &store), RecordAt(b.Image(), update));
  EXPECT_EQ(NextValidRecord(RecordAt(b.Image(), update), &store), RecordAt(b.Image(), gone));
  EXPECT_EQ(NextActiveRecord(RecordAt(b.Image(), a), &store), RecordAt(b.Image(), c))
      << "update and deleted records are not active";
  EXPECT_EQ(NextActiveRecord(RecordAt(b.Image(), c), &store), nullptr);
}

// ---------------------------------------------------------------------------
// GuidCount.

TEST_F(StoreOpenTest, GuidCountIsOneAboveTheHighestIndexInUse) {
  StoreImageBuilder b(1024);
  for (std::size_t i = 0; i < 6; ++i) b.Guid(i, kVendorA);
  b.HeadRecord(kValid | kAsciiName, 0, u"Zero", {1});
  const std::size_t three = b.HeadRecord(kValid | kAsciiName, 3, u"Three", {1});
  b.Delete(three);  // deleted records keep their index in use
  // An inline GUID: byte 10 is the GUID's first byte (0x67), not an index.
  b.InlineHeadRecord(kValid | kAsciiName, kVendorC, u"Inline", {1});
  // An update record: byte 10 is data, not an index.
  const std::size_t one = b.HeadRecord(kValid | kAsciiName, 1, u"One", {1});
  b.Link(one, b.UpdateRecord(kValid, {0xF0, 0xF0}));
  VariableStore store = DescribeStore(b.Image(), kMainStoreFlags);
  EXPECT_EQ(store.GuidCount, 4);
}

// A count that began at FirstRecord would see index 0 alone and give 1, and the next new GUID
// would then be written over entry 1.
TEST_F(StoreOpenTest, GuidCountCountsIndexOfDeletedRecordsBeforeTheFirstActiveOne) {
  // An index in use by a deleted record still counts, also when
  // the deleted record lies before the record that FirstRecord moves to.
  StoreImageBuilder b(1024);
  for (std::size_t i = 0; i < 8; ++i) b.Guid(i, kVendorA);
  b.Delete(b.HeadRecord(kValid | kAsciiName, 7, u"Seven", {1}));
  const std::size_t zero = b.HeadRecord(kValid | kAsciiName, 0, u"Zero", {1});
  VariableStore store = DescribeStore(b.Image(), kMainStoreFlags);
  ASSERT_EQ(store.FirstRecord, RecordAt(b.Image(), zero));
  EXPECT_EQ(store.GuidCount, 8) << "GUID table entries 1..7 are programmed";
}

// 255 is the highest index that one byte can hold, and its count of 256 no longer fits in a byte.
// A table of that many entries takes 256 * 16 = 4096 bytes, which the 8192-byte image has room
// for.
TEST_F(StoreOpenTest, GuidCountReaches256) {
  StoreImageBuilder b(8192);
  b.HeadRecord(kValid | kAsciiName, 255, u"Top", {1});
  VariableStore store = DescribeStore(b.Image(), kMainStoreFlags);
  EXPECT_EQ(store.GuidCount, 256);
}

// ---------------------------------------------------------------------------
// Nested defaults stores.

class NestedStoreTest : public StoreStateTest {
 protected:
  // A 200-byte defaults image with two variables.
  static Bytes DefaultsImage(UINT8 value) {
    // This is a complete store without a header: its records start at offset 0 and its GUID table
    // ends at byte 200, so it can be opened where it lies inside a variable's value.
    StoreImageBuilder d(200);
    d.Guid(0, kVendorA);
    d.HeadRecord(kValid | kAsciiName | kRuntime, 0, u"Timeout", {value, 0});
    d.HeadRecord(kValid | kAsciiName, 0, u"BootOrder", {0, 0, 1, 0});
    return d.Image();
  }
};

// The nested store is a view into the parent's image, not a copy, so it is usable only as long as
// that image is. It does not follow the variable either: after StdDefaults is updated, the parent
// must be described again and the nested store reopened to reach the new value.
TEST_F(NestedStoreTest, OpensThePresentValueOfStdDefaults) {
  StoreImageBuilder b(1024);
  b.Guid(0, kVendorA).Guid(1, DefaultsVariableGuid);
  b.HeadRecord(kValid | kAsciiName, 0, u"Other", {1});
  const std::size_t head = b.HeadRecord(kValid | kAsciiName, 1, u"StdDefaults", DefaultsImage(3));
  VariableStore parent = DescribeStore(b.Image(), kMainStoreFlags);

  VariableStore nested{};
  nested.EnumCursor = RecordAt(b.Image(), 0);  // stale contents are overwritten
  ASSERT_EQ(OpenNestedStore(u"StdDefaults", &parent, &nested), &nested);
  const std::size_t data = head + 11 + 12;  // header, index, "StdDefaults\0"
  EXPECT_EQ(nested.Base, b.Image().data() + data);
  EXPECT_EQ(nested.Size, 200u);
  EXPECT_EQ(nested.HeaderSize, 0u);
  EXPECT_EQ(nested.Flags, 0x07);
  EXPECT_EQ(nested.Ops, nullptr);
  EXPECT_EQ(nested.EnumCursor, nullptr);
  // Lookups work without the scan, because the erased bytes behind the last record hold no
  // plausible Size and end the walk.
  EXPECT_EQ(nested.FreeStart, nested.Base + nested.Size) << "read-only: not scanned";
  EXPECT_EQ(nested.GuidTableTop, nested.Base + 200 - 16);
  EXPECT_EQ(nested.FirstRecord, reinterpret_cast<NvarRecord*>(nested.Base));
  UINT8 value[2] = {};
  UINTN size = sizeof value;
  EXPECT_STATUS(EFI_SUCCESS,
                GetVariableFromStore(u"Timeout", &kVendorA, nullptr, &size, value, &nested, nullptr));
  EXPECT_EQ(value[0], 3);

  // An update of StdDefaults moves the nested store to the newer image.
  const std::size_t update = b.UpdateRecord(kValid, DefaultsImage(9));
  b.Link(head, update);
  parent = DescribeStore(b.Image(), kMainStoreFlags);
  ASSERT_EQ(OpenNestedStore(u"StdDefaults", &parent, &nested), &nested);
  // An update record carries neither a GUID index nor a name, so its data starts right after the
  // 10-byte header.
  EXPECT_EQ(nested.Base, b.Image().data() + update + 10);
  size = sizeof value;
  EXPECT_STATUS(EFI_SUCCESS,
                GetVariableFromStore(u"Timeout", &kVendorA, nullptr, &size, value, &nested, nullptr));
  EXPECT_EQ(value[0], 9);
}

// Each case spoils one condition: the name, the GUID (index 0 instead of 1), the record being
// active, or the size of the value. The nested descriptor is requested as StdDefaults every time.
TEST_F(NestedStoreTest, NoStoreWithoutAUsableVariable) {
  struct Case {
    const char* what;
    const char16_t* name;
    UINT8 guidIndex;
    Bytes data;
    bool deleted;
  };
  const Case cases[] = {
      {"other name", u"MfgDefaults", 1, DefaultsImage(1), false},
      {"other GUID", u"StdDefaults", 0, DefaultsImage(1), false},
      {"deleted", u"StdDefaults", 1, DefaultsImage(1), true},
      {"value smaller than a GUID table entry", u"StdDefaults", 1, Bytes(15, 0xFF), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StoreImageBuilder b(1024);
    b.Guid(0, kVendorA).Guid(1, DefaultsVariableGuid);
    const std::size_t r = b.HeadRecord(kValid | kAsciiName, c.guidIndex, c.name, c.data);
    if (c.deleted) b.Delete(r);
    VariableStore parent = DescribeStore(b.Image(), kMainStoreFlags);
    VariableStore nested{};
    EXPECT_EQ(OpenNestedStore(u"StdDefaults", &parent, &nested), nullptr);
  }
}

// One byte less is refused in the test above. Here the single table entry fills the value, so
// GuidTableTop is Base + 16 - 16 = Base and no record fits; the store still opens, and looking for
// its first record must simply find none.
TEST_F(NestedStoreTest, SixteenByteValueIsAnEmptyStore) {
  StoreImageBuilder b(1024);
  b.Guid(0, DefaultsVariableGuid);
  b.HeadRecord(kValid | kAsciiName, 0, u"MfgDefaults", Bytes(16, 0xFF));
  VariableStore parent = DescribeStore(b.Image(), kMainStoreFlags);
  VariableStore nested{};
  ASSERT_EQ(OpenNestedStore(u"MfgDefaults", &parent, &nested), &nested);
  EXPECT_EQ(nested.Size, 16u);
  EXPECT_EQ(FirstActiveRecord(&nested), nullptr);
}

}  // namespace
}  // namespace nvtest
