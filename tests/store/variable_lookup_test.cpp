// Lookup in one store (FindVariableInStore, GetVariableFromStore)
// and across StoreList (FindVariable).
#include <gtest/gtest.h>

#include "store/variable_lookup.h"
#include "store/variable_store.h"
#include "tests/support/store_fixture.h"

namespace nvtest {
namespace {

// ---------------------------------------------------------------------------
// One store.

class StoreLookupTest : public StoreStateTest {
 protected:
  // The store holds five head records and one update record, laid out so that each wrong way to
  // match "Boot" would return a different record from fresh_.
  void SetUp() override {
    StoreStateTest::SetUp();
    b_.Guid(0, kVendorA).Guid(1, kVendorB);
    // Deleted at once, so a search that ignored the valid bit would stop here, before it reached
    // fresh_.
    old_ = b_.HeadRecord(kValid | kAsciiName, 0, u"Boot", {1});
    b_.Delete(old_);
    other_ = b_.HeadRecord(kValid | kAsciiName, 1, u"Boot", {2});  // same name, other GUID
    // An update record whose data spells a head record's identity: never a match.
    const std::size_t head = b_.HeadRecord(kValid | kAsciiName, 0, u"Chain", {3});
    // These bytes equal what follows the header in a "Boot" head record: GUID index 0, then the
    // name and its terminator. The record also lies before fresh_, so parsing update records as
    // heads would return it first.
    b_.Link(head, b_.UpdateRecord(kValid, {0x00, 'B', 'o', 'o', 't', 0x00}));
    fresh_ = b_.HeadRecord(kValid | kAsciiName, 0, u"Boot", {4, 4});  // re-created
    dup_ = b_.HeadRecord(kValid | kAsciiName, 0, u"Boot", {5});        // a later duplicate
    store_ = DescribeStore(b_.Image(), kMainStoreFlags);
  }
  // Gives the address of a record in the builder's own image. Comparing it with lookup results
  // works because store_ describes that same buffer, not a copy.
  NvarRecord* R(std::size_t at) { return RecordAt(b_.Image(), at); }

  StoreImageBuilder b_{512};
  std::size_t old_ = 0, other_ = 0, fresh_ = 0, dup_ = 0;
  VariableStore store_{};
};

// The name and the GUID must both match, and the first live match in record order wins, so dup_ is
// never returned.
TEST_F(StoreLookupTest, FindsTheFirstActiveHeadRecord) {
  UINTN nameSize = 0;
  EXPECT_EQ(FindVariableInStore(u"Boot", &kVendorA, &nameSize, &store_), R(fresh_))
      << "deleted and update records are never returned";
  // Four characters plus the terminator, as stored with one byte each; the UCS-2 argument itself
  // takes 10 bytes.
  EXPECT_EQ(nameSize, 5u);
  EXPECT_EQ(FindVariableInStore(u"Boot", &kVendorB, nullptr, &store_), R(other_));
  // kVendorC is in neither of the two GUID table entries, so no record can refer to it.
  EXPECT_EQ(FindVariableInStore(u"Boot", &kVendorC, nullptr, &store_), nullptr);
  // A null name or GUID yields no match instead of being dereferenced.
  EXPECT_EQ(FindVariableInStore(nullptr, &kVendorA, nullptr, &store_), nullptr);
  EXPECT_EQ(FindVariableInStore(u"Boot", nullptr, nullptr, &store_), nullptr);
}

TEST_F(StoreLookupTest, GetVariableFromStore) {
  NvarRecord* head = nullptr;
  UINT32 attributes = 0;
  UINT8 buffer[4] = {};
  // In and out: the buffer's capacity (4) on entry, the length of the value (2 for {4, 4}) on
  // return.
  UINTN size = sizeof buffer;
  ASSERT_STATUS(EFI_SUCCESS, GetVariableFromStore(u"Boot", &kVendorA, &attributes, &size, buffer,
                                                  &store_, &head));
  EXPECT_EQ(head, R(fresh_));
  EXPECT_EQ(size, 2u);
  EXPECT_EQ(buffer[0], 4);
  // Non-volatile and boot-service access; the record was built without kRuntime, so the runtime
  // bit 0x04 stays clear.
  EXPECT_EQ(attributes, 0x03u);

  // The usual size query: with a size of 0 a null buffer is accepted, and the needed size comes
  // back along with the error. A null buffer with a nonzero size is an argument error instead, as
  // the next test shows.
  size = 0;
  EXPECT_STATUS(EFI_BUFFER_TOO_SMALL, GetVariableFromStore(u"Boot", &kVendorA, nullptr, &size,
                                                           nullptr, &store_, nullptr));
  EXPECT_EQ(size, 2u);

  // Any non-null pointer that the search cannot return would do; the deleted record's address
  // serves as the "untouched" marker.
  head = R(0);
  size = sizeof buffer;
  EXPECT_STATUS(EFI_NOT_FOUND, GetVariableFromStore(u"Boot", &kVendorC, nullptr, &size, buffer,
                                                    &store_, &head));
  EXPECT_EQ(head, R(0)) << "head is only written when found";
}

// Missing GUID, missing size pointer, then a missing buffer while size claims 4 bytes. The
// variable exists, so without these checks the calls would go on to the search or the copy.
TEST_F(StoreLookupTest, GetVariableFromStoreArgumentErrors) {
  UINT8 buffer[4];
  UINTN size = 4;
  EXPECT_STATUS(EFI_INVALID_PARAMETER,
                GetVariableFromStore(u"Boot", nullptr, nullptr, &size, buffer, &store_, nullptr));
  EXPECT_STATUS(EFI_INVALID_PARAMETER,
                GetVariableFromStore(u"Boot", &kVendorA, nullptr, nullptr, buffer, &store_, nullptr));
  EXPECT_STATUS(EFI_INVALID_PARAMETER,
                GetVariableFromStore(u"Boot", &kVendorA, nullptr, &size, nullptr, &store_, nullptr));
  // An argument error leaves the caller's size alone, unlike EFI_BUFFER_TOO_SMALL, which
  // overwrites it.
  EXPECT_EQ(size, 4u);
}

// ---------------------------------------------------------------------------
// FindVariable across StoreList.

struct Found {
  bool found = false;
  UINTN nameSize = 0;
  // head is the record that carries the name, current the one that holds the present value. They
  // are equal until an update record is linked to the head.
  NvarRecord* head = nullptr;
  NvarRecord* current = nullptr;
  VariableStore* store = nullptr;
  NvarRecord* nextHead = reinterpret_cast<NvarRecord*>(1);  // "not written" marker
  NvarRecord* nextCurrent = nullptr;
  VariableStore* nextStore = nullptr;
};

// With askNext false only the nextHead pointer is null. The other two next pointers are still
// passed, so a test can see whether FindVariable writes through them regardless.
Found Lookup(const char16_t* name, const EFI_GUID& guid, bool askNext = true) {
  Found f;
  f.found = FindVariable(name, &guid, &f.nameSize, &f.head, &f.current, &f.store,
                         askNext ? &f.nextHead : nullptr, &f.nextCurrent, &f.nextStore);
  return f;
}

// Builds the images first and installs them afterwards; the order of the Install calls is the
// order in which FindVariable searches. The builders are members because the installed stores
// point into their images for as long as the lookups run.
class FindVariableTest : public StoreStateTest {
 protected:
  // Main store: "Shared" (updated once), "OnlyMain", "Gone" (deleted).
  void BuildMain(UINT8 flags) {
    main_.Guid(0, kVendorA);
    // "Shared" gets an update so that head and current differ in the main store, while in a
    // defaults store they are the same record.
    sharedMain_ = main_.HeadRecord(kValid | kAsciiName | kRuntime, 0, u"Shared", {1});
    sharedMainCurrent_ = main_.UpdateRecord(kValid, {2});
    main_.Link(sharedMain_, sharedMainCurrent_);
    onlyMain_ = main_.HeadRecord(kValid | kAsciiName, 0, u"OnlyMain", {3});
    main_.Delete(main_.HeadRecord(kValid | kAsciiName, 0, u"Gone", {4}));
    // Kept for InstallMain, which therefore has to be called after BuildMain.
    mainFlags_ = flags;
  }
  // Defaults store: "Shared", "OnlyDefaults", "Gone".
  static void BuildDefaults(StoreImageBuilder& d, std::size_t* shared, std::size_t* only) {
    d.Guid(0, kVendorA);
    *shared = d.HeadRecord(kValid | kAsciiName | kRuntime, 0, u"Shared", {0xD1});
    *only = d.HeadRecord(kValid | kAsciiName, 0, u"OnlyDefaults", {0xD2});
    // Its offset is not handed back: the tests only check which store answers for "Gone".
    d.HeadRecord(kValid | kAsciiName, 0, u"Gone", {0xD3});
  }
  VariableStore* InstallMain() { return Install(DescribeStore(main_.Image(), mainFlags_)); }
  VariableStore* InstallDefaults(StoreImageBuilder& d) {
    return Install(DescribeStore(d.Image(), kDefaultsStoreFlags, 0, Scan::kReadOnly));
  }

  StoreImageBuilder main_{512};
  StoreImageBuilder std_{512};
  StoreImageBuilder mfg_{512};
  UINT8 mainFlags_ = kMainStoreFlags;
  std::size_t sharedMain_ = 0, sharedMainCurrent_ = 0, onlyMain_ = 0;
  std::size_t sharedStd_ = 0, onlyStd_ = 0, sharedMfg_ = 0, onlyMfg_ = 0;
};

// The main store is searched first, so defaults only answer for names that have no live record in
// it.
TEST_F(FindVariableTest, MainStoreBeforeDefaults) {
  BuildMain(kMainStoreFlags);
  BuildDefaults(std_, &sharedStd_, &onlyStd_);
  VariableStore* main = InstallMain();
  VariableStore* defaults = InstallDefaults(std_);

  Found f = Lookup(u"Shared", kVendorA);
  ASSERT_TRUE(f.found);
  EXPECT_EQ(f.store, main);
  EXPECT_EQ(f.head, RecordAt(*main, sharedMain_));
  EXPECT_EQ(f.current, RecordAt(*main, sharedMainCurrent_));
  // Six characters of "Shared" plus the terminator, although the value itself comes from an update
  // record that has no name.
  EXPECT_EQ(f.nameSize, 7u);
  EXPECT_EQ(f.nextHead, f.head) << "the occurrence a write updates is the same one";
  EXPECT_EQ(f.nextCurrent, f.current);
  EXPECT_EQ(f.nextStore, main);

  f = Lookup(u"OnlyDefaults", kVendorA);
  ASSERT_TRUE(f.found);
  EXPECT_EQ(f.store, defaults);
  EXPECT_EQ(f.head, RecordAt(*defaults, onlyStd_));
  EXPECT_EQ(f.current, f.head);
  EXPECT_EQ(f.nextHead, nullptr) << "no store a write could update";

  f = Lookup(u"Gone", kVendorA);  // deleted in main: the defaults value shows through
  ASSERT_TRUE(f.found);
  EXPECT_EQ(f.store, defaults);
  // The deleted record in main does not count as an occurrence to update, so the marker is
  // replaced by null.
  EXPECT_EQ(f.nextHead, nullptr);

  f = Lookup(u"Shared", kVendorA, /*askNext=*/false);
  EXPECT_EQ(f.store, main);
  EXPECT_EQ(f.nextStore, nullptr) << "next outputs untouched when nextHead is not asked for";

  // A miss leaves no record or store behind in the outputs.
  f = Lookup(u"Missing", kVendorA);
  EXPECT_FALSE(f.found);
  EXPECT_EQ(f.head, nullptr);
  EXPECT_EQ(f.store, nullptr);
  // The name exists in both stores, but only under kVendorA.
  EXPECT_FALSE(Lookup(u"Shared", kVendorB).found);
}

// With defaults first, the value that is read and the occurrence that a write updates come from
// different stores. The search has to go on past the first hit until it meets a store that is not
// a defaults store.
TEST_F(FindVariableTest, DefaultsBeforeMainStore) {
  BuildDefaults(std_, &sharedStd_, &onlyStd_);
  BuildMain(kMainStoreFlags | STORE_CHECK_EARLIER);
  // A third store at the end of the list shows that the continued search is not limited to the
  // main store. The builder is local, so its image lives until the test ends.
  StoreImageBuilder vol(256);
  vol.Guid(0, kVendorA);
  const std::size_t volOnly = vol.HeadRecord(kValid | kAsciiName, 0, u"VolatileOnly", {7});
  const std::size_t volDefaults = vol.HeadRecord(kValid | kAsciiName, 0, u"OnlyDefaults", {8});
  VariableStore* defaults = InstallDefaults(std_);
  VariableStore* main = InstallMain();
  VariableStore* volatileStore = Install(DescribeStore(vol.Image(), kVolatileStoreFlags));

  Found f = Lookup(u"Shared", kVendorA);
  ASSERT_TRUE(f.found);
  EXPECT_EQ(f.store, defaults);
  EXPECT_EQ(f.head, RecordAt(*defaults, sharedStd_));
  EXPECT_EQ(f.nextStore, main) << "the first occurrence outside a defaults store";
  EXPECT_EQ(f.nextHead, RecordAt(*main, sharedMain_));
  EXPECT_EQ(f.nextCurrent, RecordAt(*main, sharedMainCurrent_));

  f = Lookup(u"OnlyDefaults", kVendorA);  // and in the volatile store
  EXPECT_EQ(f.store, defaults);
  // Main holds no "OnlyDefaults", so the search for the next occurrence passes through it and ends
  // in the volatile store.
  EXPECT_EQ(f.nextStore, volatileStore);
  EXPECT_EQ(f.nextHead, RecordAt(*volatileStore, volDefaults));

  f = Lookup(u"Gone", kVendorA);  // deleted in main, held by defaults
  EXPECT_EQ(f.store, defaults);
  // Main has only a deleted "Gone" and the volatile store has none, so nothing is left to update.
  EXPECT_EQ(f.nextHead, nullptr);

  f = Lookup(u"VolatileOnly", kVendorA);
  EXPECT_EQ(f.store, volatileStore);
  EXPECT_EQ(f.head, RecordAt(*volatileStore, volOnly));
  // The first hit is already outside a defaults store, so it serves as the next occurrence too.
  EXPECT_EQ(f.nextHead, f.head);

  f = Lookup(u"OnlyMain", kVendorA);
  EXPECT_EQ(f.store, main);
  EXPECT_EQ(f.nextHead, RecordAt(*main, onlyMain_));
}

TEST_F(FindVariableTest, TwoDefaultsStoresFirst) {
  // Manufacturing defaults, standard defaults, then the main store.
  BuildDefaults(mfg_, &sharedMfg_, &onlyMfg_);
  // Both defaults images have the same contents, so only the store pointer tells which of them
  // answered.
  BuildDefaults(std_, &sharedStd_, &onlyStd_);
  BuildMain(kMainStoreFlags | STORE_CHECK_EARLIER);
  VariableStore* mfg = InstallDefaults(mfg_);
  InstallDefaults(std_);
  VariableStore* main = InstallMain();

  Found f = Lookup(u"Shared", kVendorA);
  EXPECT_EQ(f.store, mfg);
  EXPECT_EQ(f.nextStore, main) << "the second defaults store is skipped";
  EXPECT_EQ(f.nextHead, RecordAt(*main, sharedMain_));

  f = Lookup(u"OnlyDefaults", kVendorA);
  EXPECT_EQ(f.store, mfg);
  // Both defaults stores hold this name, yet neither qualifies as a place to update.
  EXPECT_EQ(f.nextHead, nullptr);
}

// Nothing is installed here, so the lookup has to cope with a list that has no first store.
TEST_F(FindVariableTest, EmptyStoreList) {
  EXPECT_FALSE(Lookup(u"Shared", kVendorA).found);
}

}  // namespace
}  // namespace nvtest
