// The name cache changes no answer. Seeded random sequences of creates,
// updates, appends, deletes, attribute mistakes, writes large enough to make
// the store reclaim, changes of a defaults image, rebuilds, reboots and the
// exit-boot-services call run over a store list of three or four stores
// (defaults stores behind the main store and ahead of it). After every call,
// every GetVariable of a fixed set of names (present, shadowed, defaults-only
// and absent) and the whole GetNextVariableName walk must read the same
// - with the cache as it stands and with the cache hidden, on the same stores;
// - as a second run of the same sequence on the same flash without any cache.
// Also with a pool of a few nodes, so that buckets become incomplete.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "maintenance/nvram_hand_off.h"
#include "maintenance/store_list_build.h"
#include "store/name_cache.h"
#include "store/store_state.h"
#include "tests/system/system_support.h"
#include "variable_smm/smi_query_and_phase.h"

namespace nvtest::system {
namespace {

constexpr EFI_GUID kDefaultsGuid = MakeGuid("4599D26F-1A11-49B8-B91F-858745CFF824");
constexpr EFI_GUID kOtherGuid = MakeGuid("D719B2CB-3D3A-4596-A3BC-DAD00E67656F");
constexpr int kSteps = 250;
constexpr std::size_t kDefaultsImageSize = 320;

struct Slot {
  std::u16string Name;
  bool NonVolatile;
};

// Names that share buckets and prefixes, differ in the case of their first
// letter, are also defaults (shadowed), or hold 0xE9 (stored 8-bit).
const std::vector<Slot>& Slots() {
  static const std::vector<Slot> slots = {
      {u"Boot0000", true}, {u"Boot0001", true},   {u"boot0000", true},
      {u"BootOrderA", true}, {u"BootOrderB", true}, {u"Def0", true},
      {u"Def2", true},     {u"Caf\u00e9Mode", true}, {u"Nv0", true},
      {u"Vol0", false},    {u"Vol1", false},      {u"1stBoot", true},
  };
  return slots;
}

// What the sequence writes and reads, besides the slots: defaults-only names
// and names no store holds.
const std::vector<VarKey>& ExtraQueries() {
  static const std::vector<VarKey> extra = {
      {u"Def1", kOwnGuid},     {u"Def3", kOwnGuid},  {u"Mfg0", kOwnGuid},
      {u"Boot0009", kOwnGuid}, {u"Nv0", kOtherGuid}, {u"NV0", kOwnGuid},
      {u"Missing", kOwnGuid},  {u"StdDefaults", kDefaultsGuid}, {u"BootOrder", kOwnGuid},
  };
  return extra;
}

struct Config {
  const char* Name;
  UINT32 ModeFlags;       // NVRAM_MODE_... bits: where the defaults stores go
  std::size_t PoolNodes;  // 0: the pool start-up allocates
  std::uint64_t Seed;
};

class NameCacheEquivalenceTest : public WriteMachineTest,
                                 public ::testing::WithParamInterface<Config> {
 protected:
  NameCacheEquivalenceTest() : WriteMachineTest({.MainSize = 0x4000, .VolatileSize = 0x1800}) {}

  // A header-less store image of default values; `generation` changes the
  // values, never the names, attributes or sizes.
  static Bytes DefaultsImage(bool manufacturing, std::uint8_t generation) {
    StoreImageBuilder b(kDefaultsImageSize);
    b.Guid(0, kOwnGuid);
    const std::u16string names[] = {manufacturing ? u"Mfg0" : u"Def0", u"Def1", u"Def2", u"Def3",
                                    u"Nv0", u"Boot0001"};
    std::uint8_t seed = static_cast<std::uint8_t>(generation * 31 + (manufacturing ? 7 : 0));
    for (const auto& name : names) {
      if (manufacturing && name == u"Def1") continue;
      b.HeadRecord(kValid | kAsciiName, 0, name, Fill(6 + name.size(), seed++));
    }
    return b.Image();
  }

  // StoreList as start-up builds it for the configured mode, the volatile
  // store last, and (with the cache) the pool and a rebuild.
  void LayOutStores(bool withCache) {
    VariableStateBlock& state = gStateBlock;
    const VariableStore volatileStore = Volatile();
    const VariableStore main = Main();
    state.NvramModeFlags = GetParam().ModeFlags;
    BuildStoreList(&main);
    state.StoreList[state.StoreCount] = volatileStore;
    state.VolatileStore = &state.StoreList[state.StoreCount++];
    if (!withCache) {
      NameCacheDrop();  // the one the machine starts with
      return;
    }
    const std::size_t nodes = GetParam().PoolNodes;
    const std::size_t bytes = nodes == 0 ? NAME_CACHE_POOL_SIZE : nodes * sizeof(NameCacheNode);
    pool_.assign(bytes / sizeof(NameCacheNode), NameCacheNode{});
    NameCacheEnable(pool_.data(), bytes);
    NameCacheRebuild();
  }

  void Start(bool withCache) {
    for (bool manufacturing : {false, true}) {
      Bytes image = DefaultsImage(manufacturing, 0);
      ASSERT_STATUS(EFI_SUCCESS,
                    WriteHeadRecord(manufacturing ? u"MfgDefaults" : u"StdDefaults",
                                    &kDefaultsGuid, kNvBs, image.size(), image.data(), &Main(),
                                    nullptr, nullptr, nullptr, 0));
    }
    LayOutStores(withCache);
  }

  void RebootWith(bool withCache) {
    ASSERT_NO_FATAL_FAILURE(Reboot());
    LayOutStores(withCache);
  }

  // GetVariable of every query, then the walk, as text.
  static std::string Answers() {
    std::string out;
    auto read = [&](const VarKey& key) {
      std::u16string name = key.Name;
      EFI_GUID guid = key.Guid;
      UINT32 attributes = 0;
      Bytes data(4096);
      UINTN size = data.size();
      const EFI_STATUS status = GetVariable(name.data(), &guid, &attributes, &size, data.data());
      out += KeyText(key) + " " + StatusText(status);
      if (status == EFI_SUCCESS) {
        out += " " + std::to_string(attributes) + " " + std::to_string(size) + ":";
        for (UINTN i = 0; i < size; ++i) out += std::to_string(data[i]) + ",";
      }
      out += "\n";
    };
    for (const Slot& slot : Slots()) read({slot.Name, kOwnGuid});
    for (const VarKey& key : ExtraQueries()) read(key);
    std::string problems;
    for (const auto& [key, value] : ReadDriver(problems)) {
      out += "walk " + KeyText(key) + " " + std::to_string(value.Attributes) + " " +
             std::to_string(value.Data.size()) + "\n";
    }
    return out + problems;
  }

  static std::string AnswersWithoutCache() {
    const NameCache saved = gStoreState.Names;
    gStoreState.Names = {};
    std::string answers = Answers();
    gStoreState.Names = saved;
    return answers;
  }

  Bytes RandomData(std::size_t size) {
    Bytes data(size);
    for (auto& byte : data) byte = static_cast<UINT8>(rng_());
    return data;
  }

  // One random call; returns what it did and its status.
  std::string Step(bool withCache) {
    const auto& slots = Slots();
    const std::size_t index = rng_() % slots.size();
    const Slot& slot = slots[index];
    const UINT32 own = (slot.NonVolatile ? kNv : 0) | kBs | (index % 3 == 0 ? kRt : 0);
    const auto pick = rng_() % 100;
    const std::string name = Narrow(slot.Name);
    if (pick < 35) {
      return "set " + name + " " + StatusText(Set(slot.Name, kOwnGuid, own, RandomData(1 + rng_() % 200)));
    }
    if (pick < 45) {
      return "large " + name + " " +
             StatusText(Set(slot.Name, kOwnGuid, own, RandomData(1500 + rng_() % 2000)));
    }
    if (pick < 55) {
      return "append " + name + " " +
             StatusText(Set(slot.Name, kOwnGuid, own | kAppend, RandomData(rng_() % 150)));
    }
    if (pick < 70) {
      const UINT32 attributes = rng_() % 2 ? own : 0;
      return "delete " + name + " " + StatusText(Set(slot.Name, kOwnGuid, attributes, {}));
    }
    if (pick < 80) {
      const UINT32 wrong = rng_() % 2 ? kRt : own ^ kNv;  // no boot-service access, or moved
      return "mistake " + name + " " + StatusText(Set(slot.Name, kOwnGuid, wrong, RandomData(8)));
    }
    if (pick < 86) {
      const bool manufacturing = rng_() % 2 != 0;
      const auto generation = static_cast<std::uint8_t>(1 + rng_() % 200);
      return std::string("defaults image ") +
             StatusText(Set(manufacturing ? u"MfgDefaults" : u"StdDefaults", kDefaultsGuid, kNvBs,
                            DefaultsImage(manufacturing, generation)));
    }
    if (pick < 91) {
      NameCacheRebuild();
      return "rebuild";
    }
    if (pick < 98) {
      RebootWith(withCache);
      return "reboot";
    }
    UINT64 block = 0;
    const SmiRequest request{reinterpret_cast<UINT8*>(&block), sizeof(block)};
    return "exit boot services " + StatusText(SmiExitBootServices(request));
  }

  // The whole sequence; every step's call and answers.
  std::vector<std::string> Run(bool withCache) {
    rng_.seed(GetParam().Seed);
    std::vector<std::string> trace;
    Start(withCache);
    for (int step = 0; step < kSteps; ++step) {
      std::string line = Step(withCache);
      const std::string answers = Answers();
      if (withCache) {
        const std::string scanned = AnswersWithoutCache();
        EXPECT_EQ(answers, scanned) << "step " << step << ": " << line;
        if (answers != scanned) break;
      }
      trace.push_back(line + "\n" + answers);
    }
    return trace;
  }

  std::mt19937_64 rng_;
  std::vector<NameCacheNode> pool_;
};

TEST_P(NameCacheEquivalenceTest, EveryAnswerIsTheSameWithTheCacheAsWithout) {
  const std::vector<UINT8> erased = Flash().Snapshot();
  const std::vector<std::string> cached = Run(true);
  ASSERT_FALSE(HasFailure());

  Flash().Restore(erased);
  ASSERT_NO_FATAL_FAILURE(Reboot());
  gStoreState = {};
  const std::vector<std::string> scanned = Run(false);
  ASSERT_EQ(cached.size(), scanned.size());
  for (std::size_t step = 0; step < cached.size(); ++step) {
    ASSERT_EQ(cached[step], scanned[step]) << "step " << step;
  }
}

const Config kConfigs[] = {
    {"DefaultsBehind", 0, 0, 11},
    {"DefaultsBehindSmallPool", 0, 5, 12},
    {"DefaultsFirst", NVRAM_MODE_DEFAULTS_FIRST, 0, 13},
    {"DefaultsFirstSmallPool", NVRAM_MODE_DEFAULTS_FIRST, 4, 14},
    {"Manufacturing", NVRAM_MODE_MFG_DEFAULTS, 0, 15},
    {"ManufacturingSmallPool", NVRAM_MODE_MFG_DEFAULTS, 6, 16},
    {"BothAhead", NVRAM_MODE_MFG_DEFAULTS | NVRAM_MODE_DEFAULTS_FIRST, 0, 17},
    {"BothAheadSmallPool", NVRAM_MODE_MFG_DEFAULTS | NVRAM_MODE_DEFAULTS_FIRST, 3, 18},
};

INSTANTIATE_TEST_SUITE_P(Layouts, NameCacheEquivalenceTest, ::testing::ValuesIn(kConfigs),
                         CaseName<Config>);

}  // namespace
}  // namespace nvtest::system
