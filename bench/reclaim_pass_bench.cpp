// The second pass of a reclaim, the copy that keeps only what the keep
// filters accept, as the main store and its standard defaults store grow
// together. The main store holds N vendor variables (names "V0000".., 16-byte
// values, none essential), then "StdDefaults", whose image holds N defaults:
// one for every other main variable and as many for names the main store
// lacks. The pass keeps the N/2 variables with a default and "StdDefaults".
//
//   SecondPass/<N>_main_<N>_defaults   CopyIntoNewMemoryStore with
//                                      ReclaimKeepFilters and the reclaim's
//                                      extra copies; ns_per_main_variable is
//                                      the time per main variable, flat when
//                                      the pass is linear.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "maintenance/hook_lists.h"
#include "maintenance/keep_filters.h"
#include "maintenance/memory_store_access.h"
#include "maintenance/store_copy.h"
#include "maintenance/store_list_build.h"
#include "store/driver_flags.h"
#include "store/nvram_guids.h"
#include "store/record_walk.h"
#include "store/scratch_pool.h"
#include "store/state_block.h"
#include "store/store_navigation.h"
#include "store/store_state.h"
#include "tests/support/image_builder.h"

namespace {

using nvtest::Bytes;
using nvtest::StoreImageBuilder;

constexpr std::size_t kMainStoreSize = 0x40000;
constexpr EFI_GUID kVendor = MakeGuid("2B7F4D1E-6A3C-4E8B-9C0D-5F1A2B3C4D5E");

std::u16string NameOf(unsigned n) {
  char text[8];
  std::snprintf(text, sizeof text, "V%04u", n);
  return std::u16string(text, text + 5);
}

struct PassBench {
  Bytes Main;
  std::vector<UINT8> Scratch;
  VariableStateBlock SavedState;
};

// Main variables 0..N-1; defaults for the even ones and for N..3N/2-1.
void Build(PassBench& bench, unsigned n) {
  StoreImageBuilder defaults(n * 24 + 64);
  defaults.Guid(0, kVendor);
  for (unsigned i = 0; i < n; ++i) {
    const unsigned name = i % 2 == 0 ? i : n + i / 2;
    defaults.HeadRecord(nvtest::kValid | nvtest::kAsciiName, 0, NameOf(name), nvtest::Filler(4, i));
  }
  StoreImageBuilder main(kMainStoreSize);
  main.Guid(0, kVendor).Guid(1, DefaultsVariableGuid);
  for (unsigned i = 0; i < n; ++i) {
    main.HeadRecord(nvtest::kValid | nvtest::kAsciiName | nvtest::kRuntime, 0, NameOf(i),
                    nvtest::Filler(16, i));
  }
  main.HeadRecord(nvtest::kValid | nvtest::kAsciiName, 1, u"StdDefaults", defaults.Image());
  bench.Main = main.Image();

  gStateBlock = {};
  gDriverFlags = kInitialDriverFlags;
  gStoreState = {};
  VariableStore store{};
  store.Base = bench.Main.data();
  store.Size = bench.Main.size();
  store.Flags = STORE_NON_VOLATILE;
  store.Ops = &MemoryStoreAccess;
  InitStoreNavigation(&store);
  BuildStoreList(&store);  // main, then StdDefaults
  bench.Scratch.assign(3 * kMainStoreSize, 0);
  gStateBlock.ScratchPoolBase = bench.Scratch.data();
  gStateBlock.ScratchPoolSize = static_cast<UINT32>(bench.Scratch.size());
  bench.SavedState = gStateBlock;
}

UINT32 CountVariables(const VariableStore* store) {
  UINT32 count = 0;
  for (const NvarRecord* r = FirstActiveRecord(store); r != nullptr; r = NextActiveRecord(r, store)) {
    ++count;
  }
  return count;
}

void SecondPass(benchmark::State& state) {
  const unsigned n = static_cast<unsigned>(state.range(0));
  PassBench bench;
  Build(bench, n);
  if (gStateBlock.StoreCount != 2) return state.SkipWithError("no defaults store");
  for (auto _ : state) {
    VariableStore temporary{};
    const EFI_STATUS status = CopyIntoNewMemoryStore(gStateBlock.MainStore, KeepListFilter,
                                                     ReclaimKeepFilters, &temporary,
                                                     RunReclaimExtraCopies);
    if (status != EFI_SUCCESS) return state.SkipWithError("the pass failed");
    state.PauseTiming();
    const UINT32 kept = CountVariables(&temporary);
    ReleaseScratch(temporary.Base);
    state.ResumeTiming();
    if (kept != n / 2 + 1) return state.SkipWithError("the pass kept the wrong variables");
  }
  state.counters["ns_per_main_variable"] = benchmark::Counter(
      static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

BENCHMARK(SecondPass)
    ->Name("SecondPass/main_and_defaults")
    ->ArgName("N")
    ->Arg(500)
    ->Arg(1000)
    ->Arg(2000)
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
