// SetVariable keeps the name cache on the occurrence lookups find first: a
// deleted variable falls back to its default through the cache, a new one is
// found through it, and a write over a default moves its node.
#include <gtest/gtest.h>

#include <vector>

#include "store/name_cache.h"
#include "store/store_state.h"
#include "tests/services/support/write_machine.h"

namespace nvtest {
namespace {

class SetVariableNameCacheTest : public WriteMachineTest {
 protected:
  void SetUp() override {
    WriteMachineTest::SetUp();
    StoreImageBuilder defaults(256);
    defaults.Guid(0, kOwnGuid);
    defaults.HeadRecord(kValid | kAsciiName, 0, u"Timeout", {5, 0});
    ASSERT_NO_FATAL_FAILURE(AddStdDefaults(defaults.Image()));
    pool_.assign(NAME_CACHE_POOL_SIZE / sizeof(NameCacheNode), NameCacheNode{});
    NameCacheEnable(pool_.data(), NAME_CACHE_POOL_SIZE);
    NameCacheRebuild();
  }

  // The store the cache answers from, or null on a miss.
  static const VariableStore* CachedStore(std::u16string name) {
    VariableStore* store = nullptr;
    bool incomplete = true;
    const NameCacheNode* node =
        NameCacheLookup(name.c_str(), &kOwnGuid, nullptr, &store, &incomplete);
    EXPECT_TRUE(node != nullptr || !incomplete) << Narrow(name) << ": the cache should know";
    return node == nullptr ? nullptr : store;
  }
  static const VariableStore* Defaults() { return &gStateBlock.StoreList[1]; }

  std::vector<NameCacheNode> pool_;
};

TEST_F(SetVariableNameCacheTest, EveryWriteLeavesTheCacheOnTheOccurrenceReadsFindFirst) {
  EXPECT_EQ(CachedStore(u"Timeout"), Defaults());

  // Over the default: the main record shadows it, through the cache.
  ASSERT_STATUS(EFI_SUCCESS, Set(u"Timeout", kOwnGuid, kNvBs, {9, 9}));
  EXPECT_EQ(CachedStore(u"Timeout"), &Main());
  EXPECT_EQ(Get(u"Timeout", kOwnGuid), Bytes({9, 9}));

  // Deleted: reads fall back to the default value, still through the cache.
  ASSERT_STATUS(EFI_SUCCESS, Set(u"Timeout", kOwnGuid, 0, {}));
  EXPECT_EQ(CachedStore(u"Timeout"), Defaults());
  EXPECT_EQ(Get(u"Timeout", kOwnGuid), Bytes({5, 0}));

  // A new variable, then its deletion: found, then conclusively absent.
  ASSERT_STATUS(EFI_SUCCESS, Set(u"Volatile1", kOwnGuid, kBs, {1}));
  EXPECT_EQ(CachedStore(u"Volatile1"), &Volatile());
  ASSERT_STATUS(EFI_SUCCESS, Set(u"Volatile1", kOwnGuid, kBs, {}));
  EXPECT_EQ(CachedStore(u"Volatile1"), nullptr);
  EXPECT_EQ(Get(u"Volatile1", kOwnGuid), std::nullopt);
}

}  // namespace
}  // namespace nvtest
