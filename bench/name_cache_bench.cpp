// The name cache against scanning, and against a hash map of the same keys,
// over the PC-like store set (pc_like_store.cpp: 400 main variables, 15
// volatile ones).
//
//   Trace/...            a boot-like trace: 150 GetVariable (130 existing
//                        names across both stores, 20 absent ones, half of
//                        them Boot####) and 8 SetVariable (4 updates, 2 new
//                        volatile variables, 2 deletes of them), with the
//                        cache and with none. The stores are put back
//                        between traces, untimed (and the cache rebuilt).
//   Lookup/...           FindVariable of the 130 existing names through the
//                        cache, and std::unordered_map::find of the same keys.
//   Ratios               the two goals, timed here back to back:
//                        scan_over_cached (goal >= 10) and
//                        cached_over_unordered_map (goal <= 3).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench/pc_like_store.h"
#include "maintenance/memory_store_access.h"
#include "services/get_variable.h"
#include "services/set_variable_entry.h"
#include "store/name_cache.h"
#include "store/state_block.h"
#include "store/store_state.h"
#include "store/variable_lookup.h"
#include "uefi/guids.h"
#include "uefi/variable_attributes.h"

namespace {

using nvbench::PcLikeStores;
using nvbench::VariableId;

// None of the stores' variables use this GUID, so the NoSuchSetting names are absent and the
// BootTrace variables are new.
constexpr EFI_GUID kTraceGuid = MakeGuid("2B7F4D1E-6A3C-4E8B-9C0D-5F1A2B3C4D5E");
constexpr UINT32 kVolatileBsRt = EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;

// One request of the trace. Reads leave Attributes at 0 and Data empty, as Issue uses them for
// writes only.
struct Call {
  bool Set;
  std::u16string Name;
  EFI_GUID Guid;
  UINT32 Attributes;
  std::vector<UINT8> Data;  // SetVariable only; empty deletes
};

// Owns the memory the global state block points into: both store images and the scratch pool. None
// of these vectors may be resized once main has installed them, or the block would hold dangling
// pointers.
struct Bench {
  PcLikeStores Stores;
  // Copied after main has set the access routines and the scratch pool, so restoring it brings
  // those back too.
  VariableStateBlock SavedState;
  std::vector<UINT8> SavedMain, SavedVolatile;
  std::vector<NameCacheNode> Pool;
  std::vector<UINT8> Scratch;
  std::vector<Call> Trace;
  std::vector<VariableId> Hits;
};

Bench* gBench = nullptr;
// Output buffer shared by all reads. A value must be copied out before the next Read overwrites
// it, as BuildTrace does.
std::vector<UINT8> gBuffer(0x10000);

// Ends the process, because timings of stores that answer wrongly would mean nothing.
[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "bench_name_cache: %s\n", what.c_str());
  std::exit(1);
}

// GetVariable takes pointers to writable name and GUID, so it gets local copies. The size goes in
// as the buffer's capacity and comes back as the length of the value.
EFI_STATUS Read(const std::u16string& name, const EFI_GUID& guid, UINT32* attributes,
                UINTN* size) {
  std::u16string n = name;
  EFI_GUID g = guid;
  *size = gBuffer.size();
  return GetVariable(n.data(), &g, attributes, size, gBuffer.data());
}

// The copies made here fall inside the timed trace, but they cost the same with the cache and
// without, so they narrow the ratio and do not favour either side.
EFI_STATUS Issue(const Call& call) {
  std::u16string name = call.Name;
  EFI_GUID guid = call.Guid;
  if (!call.Set) {
    UINT32 attributes = 0;
    UINTN size = 0;
    return Read(call.Name, call.Guid, &attributes, &size);
  }
  std::vector<UINT8> data = call.Data;
  // An empty value is passed as size 0 with a null pointer, which is how a UEFI caller asks for a
  // delete.
  return SetVariableEntry(name.data(), &guid, call.Attributes, data.size(),
                          data.empty() ? nullptr : data.data());
}

// Puts the stores back as they were before the first trace.
void Restore(bool cached) {
  Bench& b = *gBench;
  // Copied into the existing buffers instead of assigned as new vectors, since the state block
  // restored below holds their addresses.
  std::memcpy(b.Stores.MainImage.data(), b.SavedMain.data(), b.SavedMain.size());
  std::memcpy(b.Stores.VolatileImage.data(), b.SavedVolatile.data(), b.SavedVolatile.size());
  gStateBlock = b.SavedState;
  gStoreState = {};
  if (cached) {
    // The pool size is in bytes, not nodes. The rebuild has to come after the images and the state
    // block are back, because it indexes the records found there. Without this branch lookups scan
    // the stores.
    NameCacheEnable(b.Pool.data(), NAME_CACHE_POOL_SIZE);
    NameCacheRebuild();
  }
}

// Needs the stores installed, as it reads four variables to make up the updates. Besides the trace
// it fills hits, which the lookup benches use.
std::vector<Call> BuildTrace(const PcLikeStores& stores, std::vector<VariableId>* hits) {
  const auto& main = stores.MainVariables;
  // Every third main variable, indices 0 to 357 of 400, so hits come from early and late in the
  // store alike. Ten volatile names bring the list to 130.
  for (std::size_t i = 0; hits->size() < 120 && i < main.size(); i += 3) hits->push_back(main[i]);
  for (std::size_t i = 0; i < 10; ++i) hits->push_back(stores.VolatileVariables[i]);
  std::vector<Call> gets;
  for (const VariableId& v : *hits) gets.push_back({false, v.Name, v.Guid, 0, {}});
  // Each insertion lies beyond the earlier ones, so the positions are final: absent names end up
  // at 6, 11, 19, 24 and so on to 123 and 128 of 150.
  for (int i = 0; i < 10; ++i) {
    // Gives F0 to F9, hence Boot0FF0 to Boot0FF9. The store's boot options stop at Boot00FF, so
    // these have the usual form but are not found.
    char16_t digits[] = {u'F', static_cast<char16_t>(u'0' + i), 0};
    gets.insert(gets.begin() + 13 * i + 6, Call
                {false, u"Boot0F" + std::u16string(digits), EFI_GLOBAL_VARIABLE, 0, {}});
    gets.insert(gets.begin() + 13 * i + 11, Call
                {false, u"NoSuchSetting" + std::u16string(digits), kTraceGuid, 0, {}});
  }
  // Updates of four plain main variables, with values of their own size.
  std::vector<Call> sets;
  for (const VariableId& v : main) {
    if (sets.size() == 4) break;
    UINT32 attributes = 0;
    UINTN size = 0;
    if (Read(v.Name, v.Guid, &attributes, &size) != EFI_SUCCESS) Fail("cannot read a variable");
    // Skips variables with any attribute beyond non-volatile, boot service and runtime access,
    // among them the authenticated ones, which a plain write could not update.
    if ((attributes & ~(EFI_VARIABLE_NON_VOLATILE | kVolatileBsRt)) != 0) continue;
    // rfind with position 0 tests for a prefix, so BootOrder, BootSetup and DriverOrder are passed
    // over along with the numbered options.
    if (v.Name.rfind(u"Boot", 0) == 0 || v.Name.rfind(u"Driver", 0) == 0) continue;
    std::vector<UINT8> value(gBuffer.begin(), gBuffer.begin() + static_cast<std::ptrdiff_t>(size));
    // Flips four bits in each byte: the size stays the same, but the value is sure to differ, so
    // the update is not a rewrite of equal data.
    for (auto& byte : value) byte = static_cast<UINT8>(byte ^ 0x5A);
    sets.push_back({true, v.Name, v.Guid, attributes, value});
  }
  // The order matters: sets are issued as listed, and the two deletes succeed only after the two
  // creations.
  sets.push_back({true, u"BootTrace0", kTraceGuid, kVolatileBsRt, std::vector<UINT8>(8, 1)});
  sets.push_back({true, u"BootTrace1", kTraceGuid, kVolatileBsRt, std::vector<UINT8>(8, 2)});
  sets.push_back({true, u"BootTrace0", kTraceGuid, kVolatileBsRt, {}});
  sets.push_back({true, u"BootTrace1", kTraceGuid, kVolatileBsRt, {}});
  std::vector<Call> trace;
  for (std::size_t i = 0, s = 0; i < gets.size(); ++i) {
    trace.push_back(gets[i]);
    // A write follows reads 17, 35, 53 and so on to 143, which makes exactly eight places for the
    // eight writes.
    if (i % 18 == 17 && s < sets.size()) trace.push_back(sets[s++]);
  }
  if (trace.size() != 158) Fail("the trace is not 150 reads and 8 writes");
  return trace;
}

// Runs the trace once; every call must answer as on the first run.
void RunTrace(const std::vector<EFI_STATUS>* expected, std::vector<EFI_STATUS>* statuses) {
  // Works in three ways: it records statuses, compares them with an earlier run, or, with both
  // pointers null, just runs for timing. The trace changes the stores, so Restore must come before
  // each run.
  const auto& trace = gBench->Trace;
  for (std::size_t i = 0; i < trace.size(); ++i) {
    const EFI_STATUS status = Issue(trace[i]);
    if (statuses != nullptr) statuses->push_back(status);
    if (expected != nullptr && (*expected)[i] != status) Fail("a trace call answered otherwise");
    benchmark::DoNotOptimize(status);
  }
}

// Filled once by main from a run without the cache, and the reference for later checks.
std::vector<EFI_STATUS> gTraceStatuses;

void TraceCase(benchmark::State& state, bool cached) {
  for (auto _ : state) {
    state.PauseTiming();
    Restore(cached);
    state.ResumeTiming();
    RunTrace(nullptr, nullptr);
  }
  // The timed runs compare nothing, to keep the check out of the figures. One more untimed trace
  // verifies the answers here.
  Restore(cached);
  RunTrace(&gTraceStatuses, nullptr);
}

// Asks only whether the variable exists, with all outputs null. It goes through the cache only if
// Restore(true) ran before.
bool FindThroughCache(const VariableId& v) {
  return FindVariable(v.Name.c_str(), &v.Guid, nullptr, nullptr, nullptr, nullptr, nullptr,
                      nullptr, nullptr);
}

struct KeyHash {
  std::size_t operator()(const std::pair<std::u16string, EFI_GUID>& key) const {
    std::size_t guid = 0;
    // Takes just the leading bytes of the GUID, 8 with a 64-bit size_t. GUIDs alike in those bytes
    // collide for the same name, and KeyEqual then tells them apart by all 16.
    std::memcpy(&guid, &key.second, sizeof guid);
    return std::hash<std::u16string>()(key.first) ^ guid;
  }
};
struct KeyEqual {
  bool operator()(const std::pair<std::u16string, EFI_GUID>& a,
                  const std::pair<std::u16string, EFI_GUID>& b) const {
    return a.first == b.first && std::memcmp(&a.second, &b.second, sizeof(EFI_GUID)) == 0;
  }
};
using KeyMap = std::unordered_map<std::pair<std::u16string, EFI_GUID>, NvarRecord*, KeyHash, KeyEqual>;

// The mapped pointers lead into the store images. They are taken after a Restore and stay good
// while only lookups run.
KeyMap BuildMap() {
  KeyMap map;
  for (const VariableId& v : gBench->Hits) {
    NvarRecord* head = nullptr;
    if (!FindVariable(v.Name.c_str(), &v.Guid, nullptr, &head, nullptr, nullptr, nullptr, nullptr,
                      nullptr)) {
      Fail("a hit is missing");
    }
    map[{v.Name, v.Guid}] = head;
  }
  return map;
}

// Each lookup is of a key built as a caller's name arrives: a name and a GUID.
void CachedLookups() {
  for (const VariableId& v : gBench->Hits) benchmark::DoNotOptimize(FindThroughCache(v));
}
void MapLookups(const KeyMap& map, const std::vector<std::pair<std::u16string, EFI_GUID>>& keys) {
  for (const auto& key : keys) benchmark::DoNotOptimize(map.find(key));
}

void LookupCached(benchmark::State& state) {
  Restore(true);
  for (auto _ : state) CachedLookups();
  // One iteration looks up the whole list, so time per lookup is the reported time divided by this
  // counter.
  state.counters["lookups"] = static_cast<double>(gBench->Hits.size());
}

// Built ahead of timing, so the map is not charged for constructing strings. The cached side
// passes plain pointers and builds none either.
std::vector<std::pair<std::u16string, EFI_GUID>> MapKeys() {
  std::vector<std::pair<std::u16string, EFI_GUID>> keys;
  for (const VariableId& v : gBench->Hits) keys.push_back({v.Name, v.Guid});
  return keys;
}

void LookupUnorderedMap(benchmark::State& state) {
  Restore(true);
  const KeyMap map = BuildMap();
  const auto keys = MapKeys();
  for (auto _ : state) MapLookups(map, keys);
  state.counters["lookups"] = static_cast<double>(keys.size());
}

// Nanoseconds per call of `run`, the best of several rounds; `before` runs
// untimed ahead of each call.
double BestNanos(const std::function<void()>& before, const std::function<void()>& run) {
  // Averages 20 calls within a round and keeps the lowest of seven averages, so a disturbed round
  // does not count. Each measurement makes 140 calls.
  double best = 1e300;
  for (int round = 0; round < 7; ++round) {
    double total = 0;
    constexpr int kCalls = 20;
    for (int i = 0; i < kCalls; ++i) {
      before();
      const auto start = std::chrono::steady_clock::now();
      run();
      total += std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start)
                   .count();
    }
    best = std::min(best, total / kCalls);
  }
  return best;
}

void Ratios(benchmark::State& state) {
  for (auto _ : state) {
    const double scan = BestNanos([] { Restore(false); }, [] { RunTrace(nullptr, nullptr); });
    const double cached = BestNanos([] { Restore(true); }, [] { RunTrace(nullptr, nullptr); });
    // The last timed trace left the stores changed, so they are put back before the map takes
    // record addresses.
    Restore(true);
    const KeyMap map = BuildMap();
    const auto keys = MapKeys();
    const double lookups = BestNanos([] {}, [] { CachedLookups(); });
    const double mapped = BestNanos([] {}, [&] { MapLookups(map, keys); });
    // Scanning at 900 microseconds against 60 with the cache would give 15, above the goal of 10.
    // The other ratio is better when smaller.
    state.counters["scan_over_cached"] = scan / cached;
    state.counters["cached_over_unordered_map"] = lookups / mapped;
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Static, because the global state block points into it until the program ends.
  static Bench bench{nvbench::BuildPcLikeStores(), {}, {}, {}, {}, {}, {}, {}};
  gBench = &bench;
  nvbench::InstallStores(bench.Stores);
  // Must follow InstallStores, which clears the whole state block and would wipe these settings.
  gStateBlock.StoreList[0].Ops = &MemoryStoreAccess;
  gStateBlock.StoreList[1].Ops = &MemoryStoreAccess;
  bench.Scratch.assign(3 * nvbench::kMainStoreSize, 0);
  gStateBlock.ScratchPoolBase = bench.Scratch.data();
  gStateBlock.ScratchPoolSize = static_cast<UINT32>(bench.Scratch.size());
  // The point to which Restore returns. Anything put into the state block after this line is lost
  // at the first Restore.
  bench.SavedState = gStateBlock;
  bench.SavedMain = bench.Stores.MainImage;
  bench.SavedVolatile = bench.Stores.VolatileImage;
  bench.Pool.assign(NAME_CACHE_POOL_SIZE / sizeof(NameCacheNode), NameCacheNode{});
  bench.Trace = BuildTrace(bench.Stores, &bench.Hits);

  // The trace answers the same with the cache and without it.
  Restore(false);
  RunTrace(nullptr, &gTraceStatuses);
  for (std::size_t i = 0; i < bench.Trace.size(); ++i) {
    // Reads may answer not found, as 20 of them ask for absent names. Writes may not, and neither
    // may the first call, which reads an existing variable.
    const bool absent = !bench.Trace[i].Set && i > 0 && gTraceStatuses[i] == EFI_NOT_FOUND;
    if (gTraceStatuses[i] != EFI_SUCCESS && !absent) Fail("a trace call failed");
  }
  Restore(true);
  // Stops the program before any timing if a cached answer differs from the scanned one.
  RunTrace(&gTraceStatuses, nullptr);

  benchmark::RegisterBenchmark("Trace/cached/150_get_8_set", TraceCase, true);
  benchmark::RegisterBenchmark("Trace/scanning/150_get_8_set", TraceCase, false);
  benchmark::RegisterBenchmark("Lookup/name_cache/130_hits", LookupCached);
  benchmark::RegisterBenchmark("Lookup/unordered_map/130_hits", LookupUnorderedMap);
  // One iteration is enough, since Ratios repeats and times its work itself.
  benchmark::RegisterBenchmark("Ratios", Ratios)->Iterations(1);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
