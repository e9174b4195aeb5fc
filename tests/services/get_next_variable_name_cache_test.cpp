// GetNextVariableName asks the name cache whether an earlier store holds a
// variable that a store with STORE_CHECK_EARLIER would report again, and
// walks the earlier stores only when the cache cannot tell. Its answers must
// be those of the walk alone: checked over random defaults stores and random
// sequences of writes, with the cache whole, short of nodes, and absent.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "services/get_next_variable_name.h"
#include "store/name_cache.h"
#include "store/record_match.h"
#include "store/record_walk.h"
#include "store/state_block.h"
#include "store/stored_name.h"
#include "tests/services/support/write_machine.h"

namespace nvtest {
namespace {

struct Listed {
  std::u16string Name;
  EFI_GUID Guid;
  bool operator==(const Listed& other) const {
    return Name == other.Name && std::memcmp(&Guid, &other.Guid, sizeof(Guid)) == 0;
  }
  friend void PrintTo(const Listed& l, std::ostream* os) {
    *os << Narrow(l.Name) << "/" << GuidText(l.Guid);
  }
};

const std::u16string kNames[] = {u"Boot0001", u"Boot0002", u"BootOrder", u"Lang",
                                 u"Setup",    u"\u00E9t\u00E9", u"\u03A9mega", u"K"};
const EFI_GUID kGuids[] = {kOwnGuid, kVendorB};

// What an enumeration from the empty name reports, by the walk: every active
// record with a usable name, store by store, less the variables an earlier
// store holds where the store skips them.
std::vector<Listed> ReferenceEnumeration() {
  std::vector<Listed> listed;
  // The walk the cache stands in for: every active record of the stores
  // before the one enumerated, each compared.
  std::vector<std::pair<const NvarRecord*, const VariableStore*>> earlier;
  const auto heldEarlier = [&](const NvarRecord* r, const VariableStore* store) {
    for (const auto& [e, itsStore] : earlier) {
      if (IsSameVariable(r, store, e, itsStore)) return true;
    }
    return false;
  };
  for (UINT32 n = 0; n < gStateBlock.StoreCount; ++n) {
    const VariableStore* store = &gStateBlock.StoreList[n];
    for (NvarRecord* r = FirstActiveRecord(store); r != nullptr; r = NextActiveRecord(r, store)) {
      if ((store->Flags & STORE_CHECK_EARLIER) != 0 && heldEarlier(r, store)) continue;
      const StoredName name(r);
      const INTN length = name.Length();
      const UINT8* guid = RecordGuid(r, store);
      if (length <= 0 || guid == nullptr) continue;
      std::u16string text;
      for (INTN i = 0; i < length; ++i) text.push_back(name.At(static_cast<UINTN>(i)));
      EFI_GUID g;
      std::memcpy(&g, guid, sizeof(g));
      listed.push_back({text, g});
    }
    for (NvarRecord* r = FirstActiveRecord(store); r != nullptr; r = NextActiveRecord(r, store)) {
      earlier.emplace_back(r, store);
    }
  }
  return listed;
}

// One GetNextVariableName step from (`name`, `guid`).
EFI_STATUS Step(std::u16string* name, EFI_GUID* guid) {
  std::vector<CHAR16> buffer(name->begin(), name->end());
  buffer.resize(256, 0);
  UINTN size = buffer.size() * sizeof(CHAR16);
  const EFI_STATUS status = GetNextVariableName(&size, buffer.data(), guid);
  if (status == EFI_SUCCESS) *name = std::u16string(buffer.data());
  return status;
}

std::vector<Listed> DriverEnumeration() {
  std::vector<Listed> listed;
  std::u16string name;
  EFI_GUID guid{};
  EFI_STATUS status;
  while ((status = Step(&name, &guid)) == EFI_SUCCESS && listed.size() < 1000) {
    listed.push_back({name, guid});
  }
  EXPECT_STATUS(EFI_NOT_FOUND, status);
  return listed;
}

struct CacheCase {
  const char* What;
  UINT64 Nodes;  // of the pool; 0: the cache absent
  bool DefaultsFirst;
  friend void PrintTo(const CacheCase& c, std::ostream* os) { *os << c.What; }
};

const CacheCase kCases[] = {
    {"whole cache, defaults behind the main store", NAME_CACHE_POOL_SIZE / sizeof(NameCacheNode),
     false},
    {"whole cache, defaults ahead of the main store", NAME_CACHE_POOL_SIZE / sizeof(NameCacheNode),
     true},
    {"cache of three nodes", 3, false},
    {"no cache", 0, false},
};

class GetNextVariableNameCacheTest : public WriteMachineTest,
                                     public testing::WithParamInterface<CacheCase> {};

// Defaults of random names, both encodings, both GUIDs, some twice, some deleted.
Bytes RandomDefaults(std::mt19937& random) {
  StoreImageBuilder defaults(1024);
  defaults.Guid(0, kGuids[0]).Guid(1, kGuids[1]);
  const int count = 3 + static_cast<int>(random() % 8);
  for (int v = 0; v < count; ++v) {
    const std::u16string& name = kNames[random() % std::size(kNames)];
    bool narrow = true;
    for (char16_t c : name) narrow = narrow && c < 0x100;
    const std::uint8_t flags = kValid | (narrow && random() % 3 != 0 ? kAsciiName : 0);
    const std::size_t at = defaults.HeadRecord(flags, static_cast<std::uint8_t>(random() % 2),
                                               name, Fill(1 + random() % 8, 3));
    if (random() % 6 == 0) defaults.Delete(at);
  }
  return defaults.Image();
}

TEST_P(GetNextVariableNameCacheTest, AnswersAsTheWalkOfEveryEarlierStore) {
  const CacheCase& c = GetParam();
  for (unsigned seed = 1; seed <= 12; ++seed) {
    SCOPED_TRACE(testing::Message() << c.What << ", seed " << seed);
    ASSERT_NO_FATAL_FAILURE(Reboot());
    std::mt19937 random(seed);
    ASSERT_NO_FATAL_FAILURE(AddStdDefaults(RandomDefaults(random), c.DefaultsFirst));
    std::vector<NameCacheNode> pool(c.Nodes);
    NameCacheEnable(c.Nodes == 0 ? nullptr : pool.data(), c.Nodes * sizeof(NameCacheNode));
    NameCacheRebuild();

    for (int op = 0; op < 60; ++op) {
      const std::u16string& name = kNames[random() % std::size(kNames)];
      const EFI_GUID& guid = kGuids[random() % std::size(kGuids)];
      static constexpr UINT32 kAttributes[] = {kNvBs, kNvBsRt, kBs};
      const bool erase = random() % 3 == 0;
      (void)Set(name, guid, kAttributes[random() % std::size(kAttributes)],
                erase ? Bytes{} : Fill(1 + random() % 8, static_cast<std::uint8_t>(op)));

      const std::vector<Listed> expected = ReferenceEnumeration();
      ASSERT_EQ(DriverEnumeration(), expected) << "after write " << op;
      // A step from a name listed once, wherever the last call ended.
      if (expected.empty()) continue;
      const std::size_t from = random() % expected.size();
      std::size_t times = 0;
      for (const Listed& l : expected) times += l.Name == expected[from].Name ? 1 : 0;
      if (times != 1) continue;
      std::u16string stepName = expected[from].Name;
      EFI_GUID stepGuid = expected[from].Guid;
      const EFI_STATUS status = Step(&stepName, &stepGuid);
      if (from + 1 == expected.size()) {
        EXPECT_STATUS(EFI_NOT_FOUND, status);
      } else {
        ASSERT_STATUS(EFI_SUCCESS, status);
        EXPECT_EQ((Listed{stepName, stepGuid}), expected[from + 1]) << "a step after write " << op;
      }
    }
    NameCacheDrop();
  }
}

INSTANTIATE_TEST_SUITE_P(Caches, GetNextVariableNameCacheTest, testing::ValuesIn(kCases));

}  // namespace
}  // namespace nvtest
