// The name cache against the lookups it stands in for: hits, conclusive and
// inconclusive misses, the prefix filter, and the identity of a variable
// across stores and encodings.
#include <gtest/gtest.h>

#include <vector>

#include "store/name_cache.h"
#include "store/store_state.h"
#include "store/variable_lookup.h"
#include "tests/support/store_fixture.h"

namespace nvtest {
namespace {

class NameCacheTest : public StoreStateTest {
 protected:
  void SetUp() override {
    StoreStateTest::SetUp();
    scratch_.assign(3 * 0x8000, 0);
    gStateBlock.ScratchPoolBase = scratch_.data();
    gStateBlock.ScratchPoolSize = static_cast<UINT32>(scratch_.size());
    main_.Guid(0, kVendorA).Guid(1, kVendorB);
    defaults_.Guid(0, kVendorA);
  }

  // Main store then a defaults store in StoreList, the cache built over them
  // with a pool of `nodes` nodes.
  void Build(std::size_t nodes = 64) {
    Install(DescribeStore(main_.Image(), kMainStoreFlags));
    Install(DescribeStore(defaults_.Image(), kDefaultsStoreFlags, 0, Scan::kReadOnly));
    EnableCache(nodes);
  }
  void EnableCache(std::size_t nodes) {
    pool_.assign(nodes, NameCacheNode{});
    NameCacheEnable(pool_.data(), nodes * sizeof(NameCacheNode));
    NameCacheRebuild();
    EXPECT_EQ(gStateBlock.ScratchSlotsTaken, 0);
  }
  static VariableStore& Main() { return gStateBlock.StoreList[0]; }
  // The main store's descriptor after records were laid down behind the driver's back.
  void Reopen() { Main() = DescribeStore(main_.Image(), kMainStoreFlags); }
  static VariableStore& Defaults() { return gStateBlock.StoreList[1]; }

  // FindVariable's head and store, with the cache as it is and with none.
  struct Found {
    NvarRecord* Head = nullptr;
    VariableStore* Store = nullptr;
    UINTN NameSize = 0;
    bool operator==(const Found&) const = default;
  };
  static Found Find(const CHAR16* name, const EFI_GUID& guid) {
    Found f;
    if (!FindVariable(name, &guid, &f.NameSize, &f.Head, nullptr, &f.Store, nullptr, nullptr,
                      nullptr)) {
      return {};
    }
    return f;
  }
  static Found FindByScanning(const CHAR16* name, const EFI_GUID& guid) {
    const NameCache saved = gStoreState.Names;
    gStoreState.Names = {};
    const Found f = Find(name, guid);
    gStoreState.Names = saved;
    return f;
  }
  static bool Cached(const CHAR16* name, const EFI_GUID& guid, bool* incomplete = nullptr) {
    bool unused = false;
    return NameCacheLookup(name, &guid, nullptr, nullptr, incomplete ? incomplete : &unused) !=
           nullptr;
  }

  StoreImageBuilder main_{1024};
  StoreImageBuilder defaults_{512};
  std::vector<UINT8> scratch_;
  std::vector<NameCacheNode> pool_;
};

TEST_F(NameCacheTest, AnswersEveryLookupAsTheScanDoes) {
  const std::size_t boot = main_.HeadRecord(kValid | kAsciiName, 0, u"Boot0001", {1});
  main_.Link(boot, main_.UpdateRecord(kValid, {2, 2}));
  main_.HeadRecord(kValid, 1, u"Boot0001", {3});                  // other GUID, UCS-2
  main_.HeadRecord(kValid | kAsciiName, 0, u"boot0001", {4});     // first letter's case
  main_.HeadRecord(kValid | kAsciiName, 0, u"BootOrderA", {5});   // characters 2 to 8 agree
  main_.HeadRecord(kValid | kAsciiName, 0, u"BootOrderB", {6});
  main_.HeadRecord(kValid | kAsciiName, 0, u"Caf\u00e9Mode", {7});  // 0xE9, stored 8-bit
  main_.HeadRecord(kValid | kAsciiName, 0, u"1stSetting", {8});   // the other bucket
  main_.HeadRecord(kValid | kAsciiName, 0, u"", {9});              // an empty name
  main_.Delete(main_.HeadRecord(kValid | kAsciiName, 0, u"Gone", {10}));
  defaults_.HeadRecord(kValid | kAsciiName, 0, u"Boot0001", {11});  // shadowed by main
  defaults_.HeadRecord(kValid | kAsciiName, 0, u"Timeout", {12});   // only a default
  Build();

  struct Query {
    const CHAR16* Name;
    const EFI_GUID* Guid;
    bool InCache;
  };
  const Query queries[] = {
      {u"Boot0001", &kVendorA, true},   {u"Boot0001", &kVendorB, true},
      {u"boot0001", &kVendorA, true},   {u"BOOT0001", &kVendorA, false},
      {u"BootOrderA", &kVendorA, true}, {u"BootOrderB", &kVendorA, true},
      {u"BootOrderC", &kVendorA, false}, {u"BootOrder", &kVendorA, false},
      {u"Caf\u00e9Mode", &kVendorA, true}, {u"Caf\u00e8Mode", &kVendorA, false},
      {u"1stSetting", &kVendorA, true}, {u"", &kVendorA, true},
      {u"Gone", &kVendorA, false},      {u"Timeout", &kVendorA, true},
      {u"Timeout", &kVendorB, false},   {u"B", &kVendorA, false},
  };
  for (const Query& q : queries) {
    SCOPED_TRACE(Narrow(NameOf(q.Name)));
    bool incomplete = true;
    EXPECT_EQ(Cached(q.Name, *q.Guid, &incomplete), q.InCache);
    if (!q.InCache) {
      EXPECT_FALSE(incomplete) << "every bucket is complete";
    }
    EXPECT_EQ(Find(q.Name, *q.Guid), FindByScanning(q.Name, *q.Guid));
  }
  EXPECT_EQ(Find(u"Boot0001", kVendorA).Store, &Main());
  EXPECT_EQ(Find(u"Timeout", kVendorA).Store, &Defaults());
}

TEST_F(NameCacheTest, ThePrefixFilterPassesEveryNameThatCanMatchWhateverItsLength) {
  // Names of 1 to 10 characters that extend one another, each also with one
  // character changed; every second one is stored.
  const std::u16string full = u"Abcdefghij";
  std::vector<std::u16string> names;
  for (std::size_t length = 1; length <= full.size(); ++length) {
    const std::u16string name = full.substr(0, length);
    names.push_back(name);
    for (std::size_t at = 1; at < length; ++at) {
      std::u16string changed = name;
      changed[at] = u'Z';
      names.push_back(changed);
    }
  }
  for (std::size_t i = 0; i < names.size(); i += 2) {
    main_.HeadRecord(i % 4 == 0 ? kValid | kAsciiName : kValid, 0, names[i], {1});
  }
  Build();
  for (std::size_t i = 0; i < names.size(); ++i) {
    SCOPED_TRACE(Narrow(names[i]));
    bool incomplete = true;
    EXPECT_EQ(Cached(names[i].c_str(), kVendorA, &incomplete), i % 2 == 0);
    EXPECT_FALSE(incomplete);
    EXPECT_EQ(Find(names[i].c_str(), kVendorA), FindByScanning(names[i].c_str(), kVendorA));
  }
}

TEST_F(NameCacheTest, FollowsAChainFromTheCurrentRecordLastSeen) {
  const std::size_t head = main_.HeadRecord(kValid | kAsciiName, 0, u"Lang", {1});
  const std::size_t first = main_.UpdateRecord(kValid, {2});
  main_.Link(head, first);
  Build();
  NvarRecord* current = nullptr;
  ASSERT_TRUE(FindVariable(u"Lang", &kVendorA, nullptr, nullptr, &current, nullptr, nullptr,
                           nullptr, nullptr));
  EXPECT_EQ(current, RecordAt(Main(), first));
  // An update appended since the last lookup is found from there.
  const std::size_t second = main_.UpdateRecord(kValid, {3});
  main_.Link(first, second);
  Reopen();
  ASSERT_TRUE(FindVariable(u"Lang", &kVendorA, nullptr, nullptr, &current, nullptr, nullptr,
                           nullptr, nullptr));
  EXPECT_EQ(current, RecordAt(Main(), second));
}

// "Lang" looked up once with its update record current, then a head record
// appended and linked from that update: the lookup resumes the chain there
// and must still know that it is Lang's, taking only Lang's head records.
class NameCacheResumeTest : public NameCacheTest {
 protected:
  // The current record a lookup gives after the link to a head record of
  // `name`, and that record's offset in `at`.
  NvarRecord* CurrentAfterALinkTo(const char16_t* name, std::size_t& at) {
    const std::size_t head = main_.HeadRecord(kValid | kAsciiName, 0, u"Lang", {1});
    const std::size_t first = main_.UpdateRecord(kValid, {2});
    main_.Link(head, first);
    Build();
    NvarRecord* current = nullptr;
    EXPECT_TRUE(Lookup(&current));
    EXPECT_EQ(current, RecordAt(Main(), first));
    at = main_.HeadRecord(kValid | kAsciiName, 0, name, {3});
    main_.Link(first, at);
    Reopen();
    EXPECT_TRUE(Lookup(&current));
    return current;
  }
  static bool Lookup(NvarRecord** current) {
    return FindVariable(u"Lang", &kVendorA, nullptr, nullptr, current, nullptr, nullptr, nullptr,
                        nullptr);
  }
};

TEST_F(NameCacheResumeTest, AnotherVariablesHeadRecordEndsTheChain) {
  std::size_t other = 0;
  NvarRecord* current = CurrentAfterALinkTo(u"Other", other);
  EXPECT_NE(current, RecordAt(Main(), other));
  EXPECT_EQ(current, FindCurrentRecord(Find(u"Lang", kVendorA).Head, &Main()));
}

TEST_F(NameCacheResumeTest, ItsOwnHeadRecordContinuesTheChain) {
  std::size_t again = 0;
  NvarRecord* current = CurrentAfterALinkTo(u"Lang", again);
  EXPECT_EQ(current, RecordAt(Main(), again));
}

TEST_F(NameCacheTest, AMissIsConclusiveOnlyInACompleteBucket) {
  main_.HeadRecord(kValid | kAsciiName, 0, u"Boot0000", {1});
  main_.HeadRecord(kValid | kAsciiName, 0, u"Boot0001", {2});
  main_.HeadRecord(kValid | kAsciiName, 0, u"Boot0002", {3});  // no node left for it
  main_.HeadRecord(kValid | kAsciiName, 0, u"Other", {4});
  Build(2);
  bool incomplete = false;
  EXPECT_FALSE(Cached(u"Boot0002", kVendorA, &incomplete));
  EXPECT_TRUE(incomplete) << "bucket B counts 3 variables and holds 2 nodes";
  EXPECT_EQ(Find(u"Boot0002", kVendorA).Head, FindByScanning(u"Boot0002", kVendorA).Head);
  EXPECT_NE(Find(u"Boot0002", kVendorA).Head, nullptr) << "found by scanning";

  // A record the cache was not told of, in a complete bucket: the miss is
  // answered without touching the stores.
  main_.HeadRecord(kValid | kAsciiName, 0, u"Zorphan", {5});
  Reopen();
  EXPECT_FALSE(Cached(u"Zorphan", kVendorA, &incomplete));
  EXPECT_FALSE(incomplete);
  EXPECT_EQ(Find(u"Zorphan", kVendorA).Head, nullptr);
}

TEST_F(NameCacheTest, ANodeWhoseRecordWasDeletedBehindItsBackMakesMissesScan) {
  const std::size_t at = main_.HeadRecord(kValid | kAsciiName, 0, u"PlatformLang", {1});
  main_.HeadRecord(kValid | kAsciiName, 0, u"PlatformLang", {2});  // a later duplicate
  Build();
  EXPECT_EQ(Find(u"PlatformLang", kVendorA).Head, RecordAt(Main(), at))
      << "the first of two copies in one store, as the scan finds it";
  main_.Delete(at);
  bool incomplete = false;
  EXPECT_FALSE(Cached(u"PlatformLang", kVendorA, &incomplete));
  EXPECT_TRUE(incomplete);
  EXPECT_EQ(Find(u"PlatformLang", kVendorA), FindByScanning(u"PlatformLang", kVendorA));
}

TEST_F(NameCacheTest, OneVariableWhateverEncodingEachStoreHoldsItIn) {
  // The lookup compares characters, so an 8-bit default and a UCS-2 main
  // record are one variable: the node must sit on the main record.
  main_.HeadRecord(kValid, 0, u"Setup", {1});
  defaults_.HeadRecord(kValid | kAsciiName, 0, u"Setup", {2});
  Build();
  EXPECT_EQ(Find(u"Setup", kVendorA).Store, &Main());
  EXPECT_EQ(Find(u"Setup", kVendorA), FindByScanning(u"Setup", kVendorA));

  // Deleted in main: the node moves to the default.
  main_.Delete(0);
  NameCacheOnDelete(u"Setup", &kVendorA, &Main());
  EXPECT_TRUE(Cached(u"Setup", kVendorA));
  EXPECT_EQ(Find(u"Setup", kVendorA).Store, &Defaults());
}

TEST_F(NameCacheTest, SetVariableUpdatesKeepTheIndexExact) {
  main_.HeadRecord(kValid | kAsciiName, 0, u"Boot0000", {1});
  defaults_.HeadRecord(kValid | kAsciiName, 0, u"Timeout", {2});
  Build(3);
  // A new variable, then a main record over a default.
  const std::size_t created = main_.HeadRecord(kValid | kAsciiName, 0, u"Created", {3});
  const std::size_t shadow = main_.HeadRecord(kValid | kAsciiName, 0, u"Timeout", {4});
  Reopen();
  NameCacheInsert(RecordAt(Main(), created), &Main());
  NameCacheAddOrReplace(RecordAt(Main(), shadow), &Main());
  EXPECT_EQ(Find(u"Timeout", kVendorA).Head, RecordAt(Main(), shadow));
  EXPECT_TRUE(Cached(u"Created", kVendorA)) << "the pool had a node left";

  // Deleted everywhere: the node goes to the free list and serves the next insert.
  main_.Delete(created);
  NameCacheOnDelete(u"Created", &kVendorA, &Main());
  bool incomplete = true;
  EXPECT_FALSE(Cached(u"Created", kVendorA, &incomplete));
  EXPECT_FALSE(incomplete);
  EXPECT_EQ(gStoreState.Names.Free.Count, 1u);
  const std::size_t again = main_.HeadRecord(kValid | kAsciiName, 0, u"Again", {5});
  Reopen();
  NameCacheInsert(RecordAt(Main(), again), &Main());
  EXPECT_TRUE(Cached(u"Again", kVendorA));
  EXPECT_EQ(gStoreState.Names.Free.Count, 0u);
}

TEST_F(NameCacheTest, WithoutAScratchSlotARebuildLeavesEveryBucketToTheScan) {
  main_.HeadRecord(kValid | kAsciiName, 0, u"Boot0000", {1});
  Build();
  gStateBlock.ScratchSlotsTaken = 0x07;
  NameCacheRebuild();
  bool incomplete = false;
  EXPECT_FALSE(Cached(u"Boot0000", kVendorA, &incomplete));
  EXPECT_TRUE(incomplete);
  EXPECT_NE(Find(u"Boot0000", kVendorA).Head, nullptr);
  EXPECT_FALSE(Cached(u"Zzz", kVendorA, &incomplete));
  EXPECT_TRUE(incomplete);
  gStateBlock.ScratchSlotsTaken = 0;
}

TEST_F(NameCacheTest, ADroppedOrNeverEnabledCacheLeavesEveryLookupToTheScan) {
  main_.HeadRecord(kValid | kAsciiName, 0, u"Boot0000", {1});
  Install(DescribeStore(main_.Image(), kMainStoreFlags));
  EXPECT_FALSE(NameCachePresent());
  NameCacheRebuild();  // nothing to rebuild
  EXPECT_NE(Find(u"Boot0000", kVendorA).Head, nullptr);
  EnableCache(8);
  EXPECT_TRUE(Cached(u"Boot0000", kVendorA));
  NameCacheDrop();
  EXPECT_FALSE(NameCachePresent());
  EXPECT_NE(Find(u"Boot0000", kVendorA).Head, nullptr);
}

}  // namespace
}  // namespace nvtest
