// Cost of the write services on a 192 KiB two-region main store on emulated
// flash: SetVariable of an existing 16-byte variable, the same value written
// again (must program nothing), a SetVariable that only fits after a reclaim of
// the full store, and QueryVariableInfo.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "bench/flash_bench_store.h"
#include "services/query_variable_info.h"
#include "services/set_variable_entry.h"
#include "uefi/variable_attributes.h"

namespace {

using nvbench::kFlashStoreSize;

constexpr UINT32 kNvBsRt =
    EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;
// The flash image comes from a separate builder, so this GUID together with the name picks out the
// variable that a case creates and then rewrites.
const EFI_GUID kBenchVendor = MakeGuid("2B7F4D1E-6A3C-4E8B-9C0D-5F1A2B3C4D5E");

// Each case builds its machine from these options, so the figures differ by workload and not by
// geometry. The SMRAM size is 8 << 20 bytes, which is 8 MiB.
nvtest::FlashStoreOptions TwoRegions() {
  nvtest::FlashStoreOptions options;
  options.RegionSize = kFlashStoreSize;
  options.TwoRegions = true;
  options.SmramSize = UINTN{8} << 20;
  return options;
}

// SetVariableEntry takes non-const pointers, hence the local GUID copy, the const_cast and the
// non-const value reference. The data size is the vector's length, so callers choose the record's
// size by sizing the vector.
EFI_STATUS Set(const char16_t* name, UINT32 attributes, std::vector<UINT8>& value) {
  EFI_GUID guid = kBenchVendor;
  return SetVariableEntry(const_cast<CHAR16*>(name), &guid, attributes, value.size(), value.data());
}

// Yardstick for the ratio counters: the mean time to copy one store-sized buffer, taken on the
// same host just before the loop that uses it. Dividing by it makes results from machines of
// different speed easier to compare.
double MemoryCopyNanos() {
  // Both buffers are filled before the clock starts, so allocation and the first touch of their
  // pages stay out of the mean.
  std::vector<UINT8> from(kFlashStoreSize, 0x5A), to(kFlashStoreSize);
  const auto start = std::chrono::steady_clock::now();
  constexpr int kRounds = 200;
  for (int i = 0; i < kRounds; ++i) {
    std::memcpy(to.data(), from.data(), from.size());
    benchmark::ClobberMemory();
  }
  return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() /
         kRounds;
}

// A new 16-byte value each call: one update record.
void UpdateExisting(benchmark::State& state) {
  nvtest::FlashBackedStore machine(TwoRegions());
  nvbench::BootOn(machine, nvbench::BuildFlashBenchStore(0.30).Image);
  std::vector<UINT8> value(16, 0);
  if (Set(u"Counter", kNvBsRt, value) != EFI_SUCCESS) return state.SkipWithError("create failed");
  // Read after the create, so that neither start-up nor the first record counts towards the bytes
  // per call.
  const UINT64 before = machine.Flash().Counters().BytesProgrammed;
  UINT64 round = 0;
  for (auto _ : state) {
    // The increment comes first, so the first value written is 1 and differs from the zeros just
    // created. Only the low 8 of the 16 bytes change; an unchanged value would turn this into the
    // case below.
    std::memcpy(value.data(), &++round, sizeof(round));
    if (Set(u"Counter", kNvBsRt, value) != EFI_SUCCESS) return state.SkipWithError("update failed");
  }
  // The average over the whole loop: 96000 bytes programmed in 2000 calls would show as 48.
  state.counters["flash_bytes_per_call"] =
      static_cast<double>(machine.Flash().Counters().BytesProgrammed - before) /
      static_cast<double>(state.iterations());
}

// The value the variable already holds: nothing may be programmed.
void RewriteSameValue(benchmark::State& state) {
  nvtest::FlashBackedStore machine(TwoRegions());
  nvbench::BootOn(machine, nvbench::BuildFlashBenchStore(0.30).Image);
  std::vector<UINT8> value(16, 0x42);
  if (Set(u"Counter", kNvBsRt, value) != EFI_SUCCESS) return state.SkipWithError("create failed");
  // The baseline follows the one write that may program flash. From here the value stays
  // untouched, so a result of 0 means that no repeat reached the flash; the figure is only
  // reported, and a non-zero one does not fail the run.
  const UINT64 before = machine.Flash().Counters().BytesProgrammed;
  for (auto _ : state) {
    if (Set(u"Counter", kNvBsRt, value) != EFI_SUCCESS) return state.SkipWithError("write failed");
  }
  state.counters["flash_bytes_per_call"] =
      static_cast<double>(machine.Flash().Counters().BytesProgrammed - before) /
      static_cast<double>(state.iterations());
}

// A full store: the new value fits only after compaction. Each iteration
// starts again from the same full store.
void ReclaimFullStore(benchmark::State& state) {
  // Static, so the image is built once even if the library enters this function several times. It
  // stays const because every iteration boots from it again.
  static const nvbench::FlashBenchStore full = nvbench::BuildFlashBenchStore(0.99);
  nvtest::FlashBackedStore machine(TwoRegions());
  const double copyNanos = MemoryCopyNanos();
  std::vector<UINT8> value(16384, 0x33);  // more than the free space left
  double nanos = 0;
  UINT64 erased = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // The previous iteration left a compacted store that already holds BigValue, so without a
    // fresh image only the first call would measure a reclaim. Timing is paused because this
    // set-up is not part of the write.
    nvbench::BootOn(machine, full.Image);
    state.ResumeTiming();
    // Taken after the boot, so that blocks erased while installing the image are not charged to
    // the write.
    const UINT64 erasedBefore = machine.Flash().Counters().BlocksErased;
    // A second clock beside the library's own: the ratio below needs the elapsed time as a number
    // inside this function.
    const auto start = std::chrono::steady_clock::now();
    const EFI_STATUS status = Set(u"BigValue", kNvBsRt, value);
    erased += machine.Flash().Counters().BlocksErased - erasedBefore;
    nanos += std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    if (status != EFI_SUCCESS) return state.SkipWithError("the write did not fit after reclaim");
  }
  state.counters["blocks_erased_per_call"] =
      static_cast<double>(erased) / static_cast<double>(state.iterations());
  // Erases relative to the number of blocks in one region: 1 means as many erases as the region
  // has blocks, 2 means twice that.
  state.counters["blocks_erased_per_region"] = static_cast<double>(erased) /
                                               static_cast<double>(state.iterations()) /
                                               static_cast<double>(kFlashStoreSize / FLASH_BLOCK_SIZE);
  // Mean call time in units of one plain copy: 10 calls taking 5,000,000 ns in total, against a
  // copy of 10,000 ns, give 50.
  state.counters["reclaim_over_memcpy_192KiB"] =
      nanos / static_cast<double>(state.iterations()) / copyNanos;
}

void QueryInfo(benchmark::State& state) {
  nvtest::FlashBackedStore machine(TwoRegions());
  nvbench::BootOn(machine, nvbench::BuildFlashBenchStore(0.60).Image);
  const double copyNanos = MemoryCopyNanos();
  double nanos = 0;
  for (auto _ : state) {
    UINT64 maximum = 0, remaining = 0, largest = 0;
    const auto start = std::chrono::steady_clock::now();
    const EFI_STATUS status = QueryVariableInfo(kNvBsRt, &maximum, &remaining, &largest);
    // The clock is read before the status check and DoNotOptimize, so the sum covers the query
    // alone.
    nanos += std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    benchmark::DoNotOptimize(remaining);
    if (status != EFI_SUCCESS) return state.SkipWithError("query failed");
  }
  state.counters["query_over_memcpy_192KiB"] =
      nanos / static_cast<double>(state.iterations()) / copyNanos;
}

// The fixed count bounds how many update records pile up in the store, since each iteration
// appends another one.
BENCHMARK(UpdateExisting)->Name("SetVariable/update_existing_16_bytes")->Iterations(2000);
BENCHMARK(RewriteSameValue)->Name("SetVariable/same_value_again");
BENCHMARK(ReclaimFullStore)->Name("SetVariable/reclaim_full_192KiB")->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(QueryInfo)->Name("QueryVariableInfo/non_volatile")->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
