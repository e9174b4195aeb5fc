// The per-store enumeration primitives FindNextRecord,
// CopyRecordName and GetNextVariableInStore.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "store/store_enumeration.h"
#include "store/variable_store.h"
#include "tests/support/store_fixture.h"

namespace nvtest {
namespace {

// From offset 0 the image holds A with a linked update record, BootOnly without kRuntime, the
// deleted Gone, a UCS-2 name under the second GUID, and a last 8-bit name. store_ is described
// only after all of them are built, because the scan does not see records added later.
class EnumerationTest : public StoreStateTest {
 protected:
  void SetUp() override {
    StoreStateTest::SetUp();
    b_.Guid(0, kVendorA).Guid(1, kVendorB);
    a_ = b_.HeadRecord(kValid | kAsciiName | kRuntime, 0, u"A", {1});
    b_.Link(a_, b_.UpdateRecord(kValid, {2}));
    bs_ = b_.HeadRecord(kValid | kAsciiName, 0, u"BootOnly", {3});
    gone_ = b_.HeadRecord(kValid | kAsciiName | kRuntime, 0, u"Gone", {4});
    b_.Delete(gone_);
    ucs_ = b_.HeadRecord(kValid | kRuntime, 1, u"D\u0141", {5});
    cafe_ = b_.HeadRecord(kValid | kAsciiName | kRuntime, 0, u"Caf\u00E9", {6});
    store_ = DescribeStore(b_.Image(), kMainStoreFlags);
  }
  NvarRecord* R(std::size_t at) { return RecordAt(b_.Image(), at); }
  EFI_STATUS Next(const char16_t* name, const EFI_GUID& guid, bool runtimeOnly, NvarRecord** out) {
    return FindNextRecord(name, &guid, &store_, runtimeOnly, out);
  }

  StoreImageBuilder b_{512};
  std::size_t a_ = 0, bs_ = 0, gone_ = 0, ucs_ = 0, cafe_ = 0;
  VariableStore store_{};
};

// A step finds the record that name and GUID stand for, then walks to the next active one. The
// runtime filter applies to both halves, so a caller cannot continue from BootOnly with it,
// although the walk itself would just skip that record.
TEST_F(EnumerationTest, FindNextRecordSteps) {
  struct Case {
    const char16_t* name;
    const EFI_GUID* guid;
    bool runtimeOnly;
    EFI_STATUS status;
    std::size_t next;  // offset of the record returned
  };
  const Case cases[] = {
      {u"", &kVendorA, false, EFI_SUCCESS, a_},
      {u"", &kVendorC, false, EFI_SUCCESS, a_},  // the GUID of an empty name is not looked at
      {u"A", &kVendorA, false, EFI_SUCCESS, bs_},
      {u"A", &kVendorA, true, EFI_SUCCESS, ucs_},  // BootOnly hidden, Gone deleted
      {u"BootOnly", &kVendorA, false, EFI_SUCCESS, ucs_},
      {u"BootOnly", &kVendorA, true, EFI_INVALID_PARAMETER, 0},  // held without RUNTIME
      {u"D\u0141", &kVendorB, false, EFI_SUCCESS, cafe_},
      {u"D\u0141", &kVendorA, false, EFI_INVALID_PARAMETER, 0},  // other GUID
      {u"Unknown", &kVendorA, false, EFI_INVALID_PARAMETER, 0},
      {u"Gone", &kVendorA, false, EFI_INVALID_PARAMETER, 0},  // deleted, no cursor on it
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Narrow(c.name) + (c.runtimeOnly ? " runtime only" : ""));
    // Without a cursor the previous variable must be looked up, which is why Gone fails here; with
    // the cursor on it the same call succeeds.
    store_.EnumCursor = nullptr;
    NvarRecord* next = nullptr;
    EXPECT_STATUS(c.status, Next(c.name, *c.guid, c.runtimeOnly, &next));
    if (c.status == EFI_SUCCESS) {
      EXPECT_EQ(next, R(c.next));
    }
  }
}

// The cursor is set to the last record first, so a null cursor afterwards can only come from the
// call.
TEST_F(EnumerationTest, LastVariableGivesNotFoundAndClearsTheCursor) {
  for (bool runtimeOnly : {false, true}) {
    store_.EnumCursor = R(cafe_);
    NvarRecord* next = R(a_);
    EXPECT_STATUS(EFI_NOT_FOUND, Next(u"Caf\u00E9", kVendorA, runtimeOnly, &next));
    EXPECT_EQ(store_.EnumCursor, nullptr);
    EXPECT_EQ(next, R(a_)) << "output untouched";
  }
}

// A null GUID is refused even with an empty name, where its value would not matter.
TEST_F(EnumerationTest, NullArguments) {
  NvarRecord* next = nullptr;
  EXPECT_STATUS(EFI_INVALID_PARAMETER, FindNextRecord(u"A", nullptr, &store_, false, &next));
  EXPECT_STATUS(EFI_INVALID_PARAMETER, FindNextRecord(u"", nullptr, &store_, false, &next));
}

// A deletion in the middle of an enumeration must not break it. The record's bytes stay in place,
// so the walk can go on from the cursor although a lookup of Gone finds nothing.
TEST_F(EnumerationTest, CursorIsTakenEvenWhenItsVariableWasDeletedSince) {
  store_.EnumCursor = R(gone_);
  NvarRecord* next = nullptr;
  ASSERT_STATUS(EFI_SUCCESS, Next(u"Gone", kVendorA, false, &next));
  EXPECT_EQ(next, R(ucs_));
}

TEST_F(EnumerationTest, CursorThatDoesNotMatchTheNameIsIgnored) {
  // On another record of this store, and on a record of another image.
  StoreImageBuilder other(256);
  other.Guid(0, kVendorA);
  other.HeadRecord(kValid | kAsciiName, 0, u"A", {1});
  // The foreign cursor matches A in both name and GUID, so only its address shows that it is not
  // in this store. In both cases the lookup takes over and finds BootOnly after A.
  for (NvarRecord* cursor : {R(ucs_), RecordAt(other.Image(), 0)}) {
    store_.EnumCursor = cursor;
    NvarRecord* next = nullptr;
    ASSERT_STATUS(EFI_SUCCESS, Next(u"A", kVendorA, false, &next));
    EXPECT_EQ(next, R(bs_));
  }
}

// The name needs (2 + 1) * 2 = 6 bytes. A short buffer changes size alone, so the caller can
// repeat the call with the size just reported, as the second call here does.
TEST_F(EnumerationTest, CopyRecordNameOneByteShort) {
  const CHAR16 kSentinel = 0xAAAA;
  CHAR16 name[8];
  std::fill(std::begin(name), std::end(name), kSentinel);
  EFI_GUID guid = kVendorC;
  store_.EnumCursor = R(a_);
  UINTN size = 5;  // "D\u0141" needs 6
  EXPECT_STATUS(EFI_BUFFER_TOO_SMALL, CopyRecordName(R(ucs_), name, &size, &guid, &store_, false));
  EXPECT_EQ(size, 6u);
  EXPECT_EQ(name[0], kSentinel);
  EXPECT_GUID(kVendorC, guid);
  EXPECT_EQ(store_.EnumCursor, R(a_));

  EXPECT_STATUS(EFI_SUCCESS, CopyRecordName(R(ucs_), name, &size, &guid, &store_, false));
  EXPECT_EQ(size, 6u);
  EXPECT_EQ(NameOf(name), u"D\u0141");
  EXPECT_EQ(name[3], kSentinel) << "nothing written past the terminator";
  EXPECT_GUID(kVendorB, guid);
  EXPECT_EQ(store_.EnumCursor, R(ucs_));
}

// In the record this name takes 5 bytes, which would fit into the 8 offered; widened it needs (4 +
// 1) * 2 = 10.
TEST_F(EnumerationTest, CopyRecordNameWidensEightBitNames) {
  CHAR16 name[8] = {};
  EFI_GUID guid{};
  UINTN size = 8;  // 4 characters + terminator need 10
  EXPECT_STATUS(EFI_BUFFER_TOO_SMALL, CopyRecordName(R(cafe_), name, &size, &guid, &store_, false));
  EXPECT_EQ(size, 10u) << "the size is in UCS-2 bytes for 8-bit names too";
  ASSERT_STATUS(EFI_SUCCESS, CopyRecordName(R(cafe_), name, &size, &guid, &store_, false));
  EXPECT_EQ(NameOf(name), u"Caf\u00E9");
  EXPECT_GUID(kVendorA, guid);
}

TEST_F(EnumerationTest, CopyRecordNameNullArguments) {
  CHAR16 name[8];
  EFI_GUID guid;
  UINTN size = sizeof name;
  EXPECT_STATUS(EFI_INVALID_PARAMETER, CopyRecordName(nullptr, name, &size, &guid, &store_, false));
  EXPECT_STATUS(EFI_INVALID_PARAMETER, CopyRecordName(R(a_), nullptr, &size, &guid, &store_, false));
  EXPECT_STATUS(EFI_INVALID_PARAMETER, CopyRecordName(R(a_), name, nullptr, &guid, &store_, false));
  EXPECT_STATUS(EFI_INVALID_PARAMETER, CopyRecordName(R(a_), name, &size, nullptr, &store_, false));
}

// A record without a reportable name or GUID is passed over in favour of a later one, so damage
// does not end an enumeration. The cursor must follow the record really reported, or the next step
// would start from the wrong place.
TEST_F(EnumerationTest, CopyRecordNamePassesOverNamesItCannotReport) {
  StoreImageBuilder b(256);
  b.Guid(0, kVendorA);
  const std::size_t unterminated = b.HeadRecord(kValid | kAsciiName | kRuntime, 0, u"Cut", {});
  b.At(b.Cursor() - 1) = 'X';  // terminator overwritten; it was the record's last byte
  const std::size_t empty = b.HeadRecord(kValid | kAsciiName | kRuntime, 0, u"", {1});
  // Entry 200 would begin 201 * 16 = 3216 bytes below the end of a 256-byte image, so there is no
  // GUID to report.
  const std::size_t farGuid = b.HeadRecord(kValid | kAsciiName | kRuntime, 200, u"Far", {1});
  const std::size_t hidden = b.HeadRecord(kValid | kAsciiName, 0, u"Hidden", {1});
  const std::size_t shown = b.HeadRecord(kValid | kAsciiName | kRuntime, 0, u"Shown", {1});
  VariableStore store = DescribeStore(b.Image(), kMainStoreFlags);

  CHAR16 name[16] = {};
  EFI_GUID guid{};
  UINTN size = sizeof name;
  for (std::size_t from : {unterminated, empty, farGuid}) {
    size = sizeof name;
    ASSERT_STATUS(EFI_SUCCESS, CopyRecordName(RecordAt(b.Image(), from), name, &size, &guid, &store, false));
    EXPECT_EQ(NameOf(name), u"Hidden");
    size = sizeof name;
    ASSERT_STATUS(EFI_SUCCESS, CopyRecordName(RecordAt(b.Image(), from), name, &size, &guid, &store, true));
    EXPECT_EQ(NameOf(name), u"Shown");
    EXPECT_EQ(store.EnumCursor, RecordAt(b.Image(), shown));
  }
  (void)hidden;

  // Nothing reportable from the damaged record on.
  StoreImageBuilder c(64);
  c.Guid(0, kVendorA);
  // Passing over the only record reaches the end of the store. Returning its empty name instead
  // would make the caller's next step start from the beginning again.
  c.HeadRecord(kValid | kAsciiName, 0, u"", {1});
  VariableStore onlyEmpty = DescribeStore(c.Image(), kMainStoreFlags);
  size = sizeof name;
  EXPECT_STATUS(EFI_NOT_FOUND, CopyRecordName(RecordAt(c.Image(), 0), name, &size, &guid, &onlyEmpty, false));
}

// The name and GUID from one call are the input of the next, and the zeroed name starts the walk.
// A appears once although it has two records.
TEST_F(EnumerationTest, GetNextVariableInStoreWalksEveryActiveVariable) {
  std::vector<std::u16string> seen;
  CHAR16 name[16] = {};
  EFI_GUID guid{};
  EFI_STATUS status = EFI_SUCCESS;
  // Four variables and the final EFI_NOT_FOUND take five calls; the bound of ten turns a walk that
  // repeats itself into a failure instead of a hang.
  for (int i = 0; i < 10; ++i) {
    UINTN size = sizeof name;
    status = GetNextVariableInStore(&size, name, &guid, &store_);
    if (status != EFI_SUCCESS) break;
    seen.push_back(name);
  }
  EXPECT_STATUS(EFI_NOT_FOUND, status);
  EXPECT_EQ(seen, (std::vector<std::u16string>{u"A", u"BootOnly", u"D\u0141", u"Caf\u00E9"}));
  UINTN size = sizeof name;
  EXPECT_STATUS(EFI_INVALID_PARAMETER, GetNextVariableInStore(&size, nullptr, &guid, &store_));
}

}  // namespace
}  // namespace nvtest
