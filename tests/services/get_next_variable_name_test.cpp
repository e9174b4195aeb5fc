// GetNextVariableName and GetNextVariableCore over StoreList.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "services/bounded_name_size.h"
#include "services/get_next_variable_name.h"
#include "tests/support/store_fixture.h"

namespace nvtest {
namespace {

// Walks lists of stores one call at a time and compares the names and GUIDs reported with a fixed
// sequence. A Walker plays the caller: it hands back the last name and GUID as the position and
// records what each success returns. The service also keeps EnumStoreIndex, one global shared by
// all callers, as a hint to the current store, and many tests set it to a wrong value on purpose.
// EnumerationTest builds three stores with duplicates, a deleted record and boot-only variables,
// which its tests install in varying combinations.
struct Entry {
  std::u16string name;
  std::string guid;
  bool operator==(const Entry&) const = default;
};

// Eight characters of the GUID text are enough to tell the vendors apart in a failure message.
void PrintTo(const Entry& e, std::ostream* os) { *os << Narrow(e.name) << "/" << e.guid.substr(0, 8); }

Entry E(const char16_t* name, const EFI_GUID& guid) { return {name, GuidText(guid)}; }

// One caller's enumeration: its own name buffer, GUID and call count.
class Walker {
 public:
  // The buffer is zero-filled, so the first call passes the empty name, which starts a walk. 64
  // characters hold every name used here.
  explicit Walker(std::size_t capacity = 64) : buffer_(capacity, 0) {}

  // One GetNextVariableName call with the whole buffer.
  EFI_STATUS Step() {
    // Set anew for each call because the service overwrites it with the size of the name it
    // returns.
    UINTN size = buffer_.size() * sizeof(CHAR16);
    return Record(GetNextVariableName(&size, buffer_.data(), &guid_));
  }

  // One call that starts with *size = `start` bytes and, on
  // EFI_BUFFER_TOO_SMALL, retries with the size asked for, as UEFI callers do.
  EFI_STATUS StepGrowing(UINTN start) {
    // The size must also cover the current name with its terminator, or the call is refused as
    // invalid. With a start of 2 and "Shared" in the buffer, 14 bytes are passed.
    UINTN size = std::max<UINTN>(start, BoundedNameSize(buffer_.data(), buffer_.size() * 2));
    EFI_STATUS status = GetNextVariableName(&size, buffer_.data(), &guid_);
    if (status == EFI_BUFFER_TOO_SMALL) {
      // The retry writes up to `size` bytes, so the requested size must fit the real buffer.
      EXPECT_LE(size, buffer_.size() * sizeof(CHAR16));
      status = GetNextVariableName(&size, buffer_.data(), &guid_);
    }
    return Record(status);
  }

  std::u16string Name() const { return buffer_.data(); }
  CHAR16* Buffer() { return buffer_.data(); }
  EFI_GUID& Guid() { return guid_; }
  const std::vector<Entry>& Seen() const { return seen_; }

 private:
  EFI_STATUS Record(EFI_STATUS status) {
    // Failed calls are left out, since the buffer then holds the old name or an emptied one and
    // would add a false entry.
    if (status == EFI_SUCCESS) seen_.push_back({Name(), GuidText(guid_)});
    return status;
  }

  std::vector<CHAR16> buffer_;
  EFI_GUID guid_{};
  std::vector<Entry> seen_;
};

// Walks from the empty name until an error; at most `limit` calls.
std::vector<Entry> EnumerateAll(EFI_STATUS* last = nullptr, UINTN growFrom = 0, int limit = 100) {
  Walker w;
  EFI_STATUS status = EFI_SUCCESS;
  // A healthy walk ends with an error status; the limit stops one that goes round in circles, and
  // *last then still holds EFI_SUCCESS.
  for (int i = 0; i < limit && status == EFI_SUCCESS; ++i) {
    status = growFrom != 0 ? w.StepGrowing(growFrom) : w.Step();
  }
  if (last != nullptr) *last = status;
  return w.Seen();
}

// Three stores as a platform with manufacturing defaults has them:
//   0 manufacturing defaults (0x07): M1, Shared
//   1 main store (NV | CHECK_EARLIER): A, Shared (dup of 0), BootOnly, Gone
//     (deleted), Lang (8-bit), Ucs (UCS-2, other GUID)
//   2 standard defaults (0x07): AVeryLongStandardDefaultName, Lang (dup of 1),
//     D, Shared (dup of 0), A (dup of 1), E (boot-service only)
class EnumerationTest : public StoreStateTest {
 protected:
  // The duplicates carry different values, but the walk looks at names and GUIDs alone. The order
  // of the records matters, because it is the order of Expected().
  void SetUp() override {
    StoreStateTest::SetUp();
    mfg_.Guid(0, kVendorA);
    mfg_.HeadRecord(kValid | kAsciiName | kRuntime, 0, u"M1", {1});
    mfg_.HeadRecord(kValid | kAsciiName | kRuntime, 0, u"Shared", {2});

    main_.Guid(0, kVendorA).Guid(1, kVendorB);
    a_ = main_.HeadRecord(kValid | kAsciiName | kRuntime, 0, u"A", {3});
    // "A" consists of a head record and a linked update. The update has no name of its own and
    // must not appear as another variable.
    main_.Link(a_, main_.UpdateRecord(kValid, {4}));
    main_.HeadRecord(kValid | kAsciiName | kRuntime, 0, u"Shared", {5});
    main_.HeadRecord(kValid | kAsciiName, 0, u"BootOnly", {6});
    // The record stays in the image as deleted, so the walk has to step over it between "BootOnly"
    // and "Lang".
    main_.Delete(main_.HeadRecord(kValid | kAsciiName | kRuntime, 0, u"Gone", {7}));
    lang_ = main_.HeadRecord(kValid | kAsciiName | kRuntime, 0, u"Lang", {'e', 'n'});
    ucs_ = main_.HeadRecord(kValid | kRuntime, 1, u"Ucs", {8});

    std_.Guid(0, kVendorA);
    std_.HeadRecord(kValid | kAsciiName | kRuntime, 0, u"AVeryLongStandardDefaultName", {9});
    std_.HeadRecord(kValid | kAsciiName | kRuntime, 0, u"Lang", {'f', 'r'});
    std_.HeadRecord(kValid | kAsciiName | kRuntime, 0, u"D", {10});
    std_.HeadRecord(kValid | kAsciiName | kRuntime, 0, u"Shared", {11});
    std_.HeadRecord(kValid | kAsciiName | kRuntime, 0, u"A", {12});
    std_.HeadRecord(kValid | kAsciiName, 0, u"E", {13});
  }
  // The order of installation gives the indexes 0, 1 and 2. STORE_CHECK_EARLIER makes the main
  // store leave out its "Shared", which the manufacturing defaults already reported.
  void InstallAll() {
    Install(DescribeStore(mfg_.Image(), kDefaultsStoreFlags, 0, Scan::kReadOnly));
    Install(DescribeStore(main_.Image(), kMainStoreFlags | STORE_CHECK_EARLIER));
    Install(DescribeStore(std_.Image(), kDefaultsStoreFlags, 0, Scan::kReadOnly));
  }
  static std::vector<Entry> Expected() {
    // Store order first, record order within a store, and a duplicate counts where it first
    // occurs: 2 names from the first store, 4 from the second and 3 from the third.
    return {E(u"M1", kVendorA),   E(u"Shared", kVendorA), E(u"A", kVendorA),
            E(u"BootOnly", kVendorA), E(u"Lang", kVendorA), E(u"Ucs", kVendorB),
            E(u"AVeryLongStandardDefaultName", kVendorA), E(u"D", kVendorA), E(u"E", kVendorA)};
  }

  StoreImageBuilder mfg_{256};
  StoreImageBuilder main_{1024};
  StoreImageBuilder std_{512};
  // Offsets of head records in main_, kept so that a test can delete a variable after the store
  // has been installed.
  std::size_t a_ = 0, lang_ = 0, ucs_ = 0;
};

TEST_F(EnumerationTest, VisitsEveryVariableOnceAcrossThreeStores) {
  InstallAll();
  Walker w;
  EFI_STATUS status = EFI_SUCCESS;
  // Nine calls succeed and the tenth reports the end.
  for (int i = 0; i < 100 && status == EFI_SUCCESS; ++i) status = w.Step();
  EXPECT_STATUS(EFI_NOT_FOUND, status);
  EXPECT_EQ(w.Seen(), Expected());
  EXPECT_EQ(w.Name(), u"") << "the name is emptied at the end";
  // Back at the first store, so a following walk does not begin with a leftover position.
  EXPECT_EQ(gStateBlock.EnumStoreIndex, 0u);

  // The empty name starts over.
  ASSERT_STATUS(EFI_SUCCESS, w.Step());
  EXPECT_EQ(w.Name(), u"M1");
  // ... also in the middle of a walk.
  ASSERT_STATUS(EFI_SUCCESS, w.Step());
  // Emptying the name is all a caller needs to do; the GUID and the stored index still point into
  // the old walk.
  w.Buffer()[0] = 0;
  ASSERT_STATUS(EFI_SUCCESS, w.Step());
  EXPECT_EQ(w.Name(), u"M1");
}

TEST_F(EnumerationTest, CallerThatGrowsItsBufferSeesTheSameWalk) {
  InstallAll();
  // The first name, "M1", needs 6 bytes: starts of 2 and 4 fail at once and retry, while 6 fits
  // exactly.
  for (UINTN start : {2u, 4u, 6u}) {
    SCOPED_TRACE(start);
    gStateBlock.EnumStoreIndex = 0;
    EFI_STATUS status = EFI_SUCCESS;
    EXPECT_EQ(EnumerateAll(&status, start), Expected());
    EXPECT_STATUS(EFI_NOT_FOUND, status);
  }
}

TEST_F(EnumerationTest, TooSmallForTheFirstNameOfTheNextStore) {
  InstallAll();
  Walker w;
  // Six steps pass "M1", "Shared", "A", "BootOnly", "Lang" and "Ucs".
  for (int i = 0; i < 6; ++i) ASSERT_STATUS(EFI_SUCCESS, w.Step());
  ASSERT_EQ(w.Name(), u"Ucs");  // the main store's last variable
  // Exactly "Ucs" with its terminator, four characters of 2 bytes. The input is valid and the
  // output alone does not fit.
  UINTN size = 8;
  const EFI_GUID before = w.Guid();
  EXPECT_STATUS(EFI_BUFFER_TOO_SMALL, GetNextVariableName(&size, w.Buffer(), &w.Guid()));
  EXPECT_EQ(size, 2u * 29) << "\"AVeryLongStandardDefaultName\" and its terminator";
  EXPECT_EQ(w.Name(), u"Ucs") << "name unchanged";
  // The name and GUID are the caller's position, so both must survive the failure for the retry to
  // continue from the same variable.
  EXPECT_GUID(before, w.Guid());
  ASSERT_STATUS(EFI_SUCCESS, GetNextVariableName(&size, w.Buffer(), &w.Guid()));
  EXPECT_EQ(w.Name(), u"AVeryLongStandardDefaultName");
}

TEST_F(EnumerationTest, RuntimeFilter) {
  InstallAll();
  std::vector<Entry> runtime = Expected();
  std::erase_if(runtime, [](const Entry& e) { return e.name == u"BootOnly" || e.name == u"E"; });
  // Boot-only variables are hidden when both flags are set. The other two combinations below set
  // one flag each and must show all nine.
  EnterRuntime(/*runtimeAccessCheck=*/true);
  EXPECT_EQ(EnumerateAll(), runtime);
  EnterRuntime(/*runtimeAccessCheck=*/false);
  EXPECT_EQ(EnumerateAll(), Expected());
  gDriverFlags.AtRuntime = 0;
  gDriverFlags.RuntimeAccessCheck = 1;
  EXPECT_EQ(EnumerateAll(), Expected());
}

TEST_F(EnumerationTest, HiddenNamePassedBackAtRuntimeIsInvalid) {
  InstallAll();
  EnterRuntime();
  Walker w;
  std::u16string hidden = u"BootOnly";
  std::copy(hidden.begin(), hidden.end() + 1, w.Buffer());
  // The record exists in the main store, but to a runtime caller a hidden variable is as unknown
  // as one that never existed.
  w.Guid() = kVendorA;
  EXPECT_STATUS(EFI_INVALID_PARAMETER, w.Step());
  EXPECT_EQ(w.Name(), u"BootOnly");
  EXPECT_EQ(gStateBlock.EnumStoreIndex, 0u);
}

TEST_F(EnumerationTest, DeletedAfterReturnContinuesThroughTheCursor) {
  InstallAll();
  Walker w;
  for (int i = 0; i < 3; ++i) ASSERT_STATUS(EFI_SUCCESS, w.Step());
  ASSERT_EQ(w.Name(), u"A");
  // "A" also stands in the standard defaults, and with this copy gone it is no duplicate there any
  // more. A search by name would land on it and continue with "E"; the expected "BootOnly"
  // requires the position in the main store to be used.
  main_.Delete(a_);  // the caller deletes each variable it is given
  ASSERT_STATUS(EFI_SUCCESS, w.Step());
  EXPECT_EQ(w.Name(), u"BootOnly");

  // The same for the last variable of a store: the walk moves to the next one.
  for (int i = 0; i < 2; ++i) ASSERT_STATUS(EFI_SUCCESS, w.Step());
  ASSERT_EQ(w.Name(), u"Ucs");
  // Nothing follows "Ucs" in its store, so the remembered position has to lead across the store
  // boundary.
  main_.Delete(ucs_);
  ASSERT_STATUS(EFI_SUCCESS, w.Step());
  EXPECT_EQ(w.Name(), u"AVeryLongStandardDefaultName");
}

TEST_F(EnumerationTest, NameThatNeverExistedIsInvalid) {
  InstallAll();
  // An unknown name must fail from every starting store, not just after a search that begins at
  // the first one.
  for (UINT32 index : {0u, 1u, 2u}) {
    SCOPED_TRACE(index);
    gStateBlock.EnumStoreIndex = index;
    Walker w;
    std::u16string never = u"Never";
    std::copy(never.begin(), never.end() + 1, w.Buffer());
    w.Guid() = kVendorA;
    EXPECT_STATUS(EFI_INVALID_PARAMETER, w.Step());
    EXPECT_EQ(w.Name(), u"Never") << "name unchanged";
    EXPECT_EQ(gStateBlock.EnumStoreIndex, 0u);
    // A known name with another GUID is not known either.
    std::u16string lang = u"Lang";
    std::copy(lang.begin(), lang.end() + 1, w.Buffer());
    w.Guid() = kVendorC;
    EXPECT_STATUS(EFI_INVALID_PARAMETER, w.Step());
  }
}

TEST_F(EnumerationTest, StaleEnumStoreIndex) {
  InstallAll();
  Walker w;
  std::u16string lang = u"Lang";
  std::copy(lang.begin(), lang.end() + 1, w.Buffer());
  w.Guid() = kVendorA;
  // With three stores, 3 is the first index out of range. The call fails although "Lang" exists,
  // and the reset lets the caller simply repeat it.
  for (UINT32 stale : {3u, 9u, 0xFFFFFFFFu}) {
    gStateBlock.EnumStoreIndex = stale;
    EXPECT_STATUS(EFI_INVALID_PARAMETER, w.Step());
    EXPECT_EQ(gStateBlock.EnumStoreIndex, 0u);
  }
  // Reset, the same call succeeds; an empty name also resets a stale index.
  ASSERT_STATUS(EFI_SUCCESS, w.Step());
  EXPECT_EQ(w.Name(), u"Ucs");
  // A new walk does not depend on the old position, so here the out-of-range index causes no
  // error.
  gStateBlock.EnumStoreIndex = 7;
  w.Buffer()[0] = 0;
  ASSERT_STATUS(EFI_SUCCESS, w.Step());
  EXPECT_EQ(w.Name(), u"M1");
}

TEST_F(EnumerationTest, WrongEnumStoreIndexCostsOnlyARestart) {
  InstallAll();
  // "A" lives in the main store (1); a stale index of 2 or 0 still finds it.
  for (UINT32 index : {0u, 1u, 2u}) {
    SCOPED_TRACE(index);
    Walker w;
    std::u16string a = u"A";
    std::copy(a.begin(), a.end() + 1, w.Buffer());
    w.Guid() = kVendorA;
    // All three values are in range, unlike the stale ones above. For index 2 the store has an "A"
    // of its own, followed by "E"; expecting "BootOnly" shows that this duplicate is not taken for
    // the position.
    gStateBlock.EnumStoreIndex = index;
    ASSERT_STATUS(EFI_SUCCESS, w.Step());
    EXPECT_EQ(w.Name(), u"BootOnly");
  }
}

TEST_F(EnumerationTest, InterleavedCallersEachSeeTheWholeWalk) {
  // EnumStoreIndex is one global: "interleaved enumerations by different
  // callers stay correct because a wrong index only costs a restart".
  InstallAll();
  Walker first, second;
  EFI_STATUS a = EFI_SUCCESS, b = EFI_SUCCESS;
  // Each walk takes ten calls. The first caller ends at i = 9 and the slower one at i = 14, so the
  // index is reset while the second still stands in the main store at "Ucs".
  for (int i = 0; i < 100 && (a == EFI_SUCCESS || b == EFI_SUCCESS); ++i) {
    if (a == EFI_SUCCESS) a = first.Step();
    if (b == EFI_SUCCESS && i % 3 != 0) b = second.Step();  // a slower caller
  }
  EXPECT_EQ(first.Seen(), Expected());
  EXPECT_EQ(second.Seen(), Expected());
}

TEST_F(EnumerationTest, LangFirstWithSizeTwo) {
  StoreImageBuilder b(256);
  b.Guid(0, kVendorA);
  b.HeadRecord(kValid | kAsciiName | kRuntime, 0, u"Lang", {'e', 'n'});
  Install(DescribeStore(b.Image(), kMainStoreFlags));
  // The 0x5555 fill shows whether a failed call writes past the terminator.
  CHAR16 name[8] = {0, 0x5555, 0x5555};
  EFI_GUID guid = kVendorC;
  UINTN size = 2;
  EXPECT_STATUS(EFI_BUFFER_TOO_SMALL, GetNextVariableName(&size, name, &guid));
  // Four letters and the terminator make five characters of 2 bytes.
  EXPECT_EQ(size, 10u);
  EXPECT_EQ(name[0], 0);
  EXPECT_EQ(name[1], 0x5555);
  EXPECT_GUID(kVendorC, guid);
  size = sizeof name;
  ASSERT_STATUS(EFI_SUCCESS, GetNextVariableName(&size, name, &guid));
  EXPECT_EQ(size, 10u) << "*VariableNameSize receives the size of the name returned";
  EXPECT_EQ(NameOf(name), u"Lang");
  EXPECT_GUID(kVendorA, guid);
}

TEST_F(EnumerationTest, NameMustBeTerminatedWithinTheGivenSize) {
  InstallAll();
  // The array has 8 bytes, fewer than "Shared" needs, so the accepted call below must report the
  // size without writing the name.
  CHAR16 name[4] = {u'M', u'1', 0, 0x7777};
  EFI_GUID guid = kVendorA;
  UINTN size = 4;  // "M1" without its terminator
  EXPECT_STATUS(EFI_INVALID_PARAMETER, GetNextVariableName(&size, name, &guid));
  EXPECT_EQ(size, 4u);
  size = 5;  // the terminator's second byte lies outside
  EXPECT_STATUS(EFI_INVALID_PARAMETER, GetNextVariableName(&size, name, &guid));
  size = 6;
  ASSERT_STATUS(EFI_BUFFER_TOO_SMALL, GetNextVariableName(&size, name, &guid))
      << "accepted: the next name, \"Shared\", needs 14 bytes";
  EXPECT_EQ(size, 14u);
  size = 0;
  name[0] = 0;
  EXPECT_STATUS(EFI_INVALID_PARAMETER, GetNextVariableName(&size, name, &guid))
      << "even the empty name needs its 2 bytes";
}

TEST_F(EnumerationTest, NullArguments) {
  InstallAll();
  CHAR16 name[8] = {};
  EFI_GUID guid{};
  UINTN size = sizeof name;
  // Each call has one null pointer and is otherwise a valid start of a walk, so the pointer is the
  // reason for the error.
  EXPECT_STATUS(EFI_INVALID_PARAMETER, GetNextVariableName(nullptr, name, &guid));
  EXPECT_STATUS(EFI_INVALID_PARAMETER, GetNextVariableName(&size, nullptr, &guid));
  EXPECT_STATUS(EFI_INVALID_PARAMETER, GetNextVariableName(&size, name, nullptr));
}

TEST_F(EnumerationTest, EmptyStoreList) {
  CHAR16 name[8] = {};
  EFI_GUID guid{};
  UINTN size = sizeof name;
  // With no store at all even the empty name is invalid; a list of empty stores, in contrast, ends
  // with EFI_NOT_FOUND.
  EXPECT_STATUS(EFI_INVALID_PARAMETER, GetNextVariableName(&size, name, &guid));
  EXPECT_EQ(gStateBlock.EnumStoreIndex, 0u);
}

TEST_F(EnumerationTest, EmptyStoresAreWalkedThrough) {
  // Images filled with 0xFF hold no records. They stand first and last, so the walk has to pass
  // one to begin and another to finish.
  Bytes empty1(256, 0xFF), empty2(256, 0xFF);
  Install(DescribeStore(empty1, kMainStoreFlags));
  Install(DescribeStore(std_.Image(), kDefaultsStoreFlags, 0, Scan::kReadOnly));
  Install(DescribeStore(empty2, kVolatileStoreFlags));
  EFI_STATUS status = EFI_SUCCESS;
  const std::vector<Entry> seen = EnumerateAll(&status);
  EXPECT_STATUS(EFI_NOT_FOUND, status);
  EXPECT_EQ(seen.size(), 6u) << "nothing earlier to duplicate";
}

TEST_F(EnumerationTest, VolatileVariableOfTheSameNameIsAnotherVariable) {
  Install(DescribeStore(main_.Image(), kMainStoreFlags));
  StoreImageBuilder vol(256);
  vol.Guid(0, kVendorA);
  vol.HeadRecord(kValid | kAsciiName | kRuntime, 0, u"Lang", {'d', 'e'});
  Install(DescribeStore(vol.Image(), kVolatileStoreFlags));
  const std::vector<Entry> seen = EnumerateAll();
  // Both entries look the same to the caller. A walk that resumed at the main store's "Lang" after
  // the volatile one would go round through "Ucs" and count more than two before the limit.
  EXPECT_EQ(std::count(seen.begin(), seen.end(), E(u"Lang", kVendorA)), 2);
}

TEST_F(EnumerationTest, SameNameInBothEncodingsIsTwoVariables) {
  // A defaults store holding "Lang" as UCS-2 while the main store has it 8-bit:
  // IsSameVariable tells them apart, so both are reported.
  Install(DescribeStore(main_.Image(), kMainStoreFlags));
  StoreImageBuilder d(256);
  d.Guid(0, kVendorA);
  // Without kAsciiName the name is stored as UCS-2, so it differs from the main store's record in
  // form though not in spelling.
  d.HeadRecord(kValid | kRuntime, 0, u"Lang", {'f', 0, 'r', 0});
  Install(DescribeStore(d.Image(), kDefaultsStoreFlags, 0, Scan::kReadOnly));
  EFI_STATUS status = EFI_SUCCESS;
  const std::vector<Entry> seen = EnumerateAll(&status);
  EXPECT_STATUS(EFI_NOT_FOUND, status);
  EXPECT_EQ(std::count(seen.begin(), seen.end(), E(u"Lang", kVendorA)), 2);
}

TEST_F(EnumerationTest, CoreWithoutHooks) {
  InstallAll();
  CHAR16 name[64] = {};
  EFI_GUID guid{};
  std::vector<std::u16string> names;
  for (int i = 0; i < 20; ++i) {
    // The core also returns the name's size here, so the full buffer size has to be restored
    // before each call.
    UINTN size = sizeof name;
    if (GetNextVariableCore(&size, name, &guid, /*runtimeOnly=*/true) != EFI_SUCCESS) break;
    names.push_back(name);
  }
  // "BootOnly" and "E" are missing although this test never enters runtime; the argument alone
  // decides.
  EXPECT_EQ(names, (std::vector<std::u16string>{u"M1", u"Shared", u"A", u"Lang", u"Ucs",
                                                u"AVeryLongStandardDefaultName", u"D"}))
      << "runtimeOnly filters regardless of the phase flags";
}

}  // namespace
}  // namespace nvtest
