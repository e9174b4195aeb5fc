// What the record writers and the two-region rewrite cost the flash part, from
// the emulated part's counters: bytes programmed per byte of record added or
// deleted, blocks erased per region rewritten, device calls per record, and the
// time of a full rewrite of a 192 KiB store against copying 192 KiB in memory.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench/flash_bench_store.h"
#include "maintenance/store_copy.h"
#include "maintenance/store_rewrite.h"
#include "store/delete_record.h"
#include "store/variable_auth_info.h"
#include "store/variable_lookup.h"
#include "store/write_head_record.h"
#include "store/write_update_record.h"
#include "uefi/variable_attributes.h"

namespace {

using nvbench::DeviceCalls;
using nvbench::kFlashBenchGuid;
using nvbench::kFlashStoreSize;

constexpr UINT32 kAttributes =
    EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;

// All the flash benches boot with these options: a region of kFlashStoreSize bytes and a second
// one beside it. RewriteStore needs the second region as its target, and the append and delete
// benches run on the same layout.
nvtest::FlashStoreOptions TwoRegions() {
  nvtest::FlashStoreOptions options;
  options.RegionSize = kFlashStoreSize;
  options.TwoRegions = true;
  return options;
}

const CHAR16* Ucs2(const std::u16string& text) { return reinterpret_cast<const CHAR16*>(text.c_str()); }

// Byte i is seed * 31 + i * 7 cut to eight bits: seed 1 gives 31, 38, 45. The next seed shifts
// each byte by 31, so values written in neighbouring rounds differ.
nvtest::Bytes Value(std::size_t size, std::uint64_t seed) {
  nvtest::Bytes value(size);
  for (std::size_t i = 0; i < size; ++i) value[i] = static_cast<UINT8>(seed * 31 + i * 7);
  return value;
}

// Per-record ratios over a run of appends.
struct AppendTally {
  // The fields hold plain sums. Ratios are formed once, in Report, so that large records weigh by
  // their bytes and not as one sample each.
  std::uint64_t Programmed = 0;
  std::uint64_t RecordBytes = 0;
  std::uint64_t Calls = 0;
  std::uint64_t Records = 0;

  // The device counters only grow, so a record's cost is the difference of two snapshots. The
  // snapshots must enclose one successful write and nothing else, or lookups and reboots would be
  // charged to the record.
  void Add(const host::FlashCounters& before, const host::FlashCounters& after, UINT16 recordSize) {
    Programmed += after.BytesProgrammed - before.BytesProgrammed;
    Calls += DeviceCalls(after) - DeviceCalls(before);
    RecordBytes += recordSize;
    ++Records;
  }

  void Report(benchmark::State& state) const {
    // A run that failed on its first write has no records. Returning here avoids a division by
    // zero and leaves the counters out of the report.
    if (Records == 0) return;
    // With 3 records of 40 bytes and 126 bytes programmed this is 126 / 120 = 1.05; what exceeds 1
    // is the cost of linking and flag writes.
    state.counters["programmed_per_record_byte"] =
        static_cast<double>(Programmed) / static_cast<double>(RecordBytes);
    state.counters["device_calls_per_record"] = static_cast<double>(Calls) / static_cast<double>(Records);
    state.counters["record_bytes"] = static_cast<double>(RecordBytes) / static_cast<double>(Records);
  }
};

// An update record of an existing variable, appended and linked in place.
void InPlaceUpdate(benchmark::State& state) {
  // The library may call this function several times while it settles on an iteration count. The
  // static image is built once, and each call boots a new machine from it.
  static const nvbench::FlashBenchStore store = nvbench::BuildFlashBenchStore(0.5);
  nvtest::FlashBackedStore machine(TwoRegions());
  nvbench::BootOn(machine, store.Image);
  AppendTally tally;
  std::uint64_t round = 0;
  for (auto _ : state) {
    // Fetched again each round, so that no store pointer from before a BootOn is carried over.
    VariableStore* target = machine.Store();
    ++round;
    // Walking the live names in turn spreads the update records over all chains instead of making
    // one chain ever longer.
    const std::u16string& name = store.Live[round % store.Live.size()];
    UINTN nameSize = 0;
    NvarRecord* head = FindVariableInStore(Ucs2(name), &kFlashBenchGuid, &nameSize, target);
    NvarRecord* current = FindCurrentRecord(head, target);
    // Sizes run from 8 to 64 bytes and wrap: round 56 writes 64 bytes, round 57 writes 8.
    const nvtest::Bytes value = Value(8 + round % 57, round);
    VariableAuthInfo info{};
    // Taken after both lookups, so the counters cover the write alone. The reported time per
    // iteration still includes the lookups.
    const host::FlashCounters before = machine.Flash().Counters();
    const EFI_STATUS status = WriteUpdateRecord(head, nameSize, kAttributes, value.size(), value.data(),
                                                current, &info, target, target->Ops);
    // A full store is expected here, since updates pile up and nothing reclaims them. The image is
    // put back untimed and the round adds nothing to the tally, which is why Report divides by
    // Records and not by iterations.
    if (status == EFI_OUT_OF_RESOURCES) {
      state.PauseTiming();
      nvbench::BootOn(machine, store.Image);
      state.ResumeTiming();
      continue;
    }
    if (status != EFI_SUCCESS) {
      state.SkipWithError("the update failed");
      break;
    }
    // LastRecordSize describes the latest write, so it has to be read before the next one.
    tally.Add(before, machine.Flash().Counters(), target->LastRecordSize);
  }
  tally.Report(state);
}

// A head record of a new variable under a GUID the table already holds.
void NewVariable(benchmark::State& state) {
  static const nvbench::FlashBenchStore store = nvbench::BuildFlashBenchStore(0.5);
  nvtest::FlashBackedStore machine(TwoRegions());
  nvbench::BootOn(machine, store.Image);
  AppendTally tally;
  std::uint64_t round = 0;
  for (auto _ : state) {
    VariableStore* target = machine.Store();
    char16_t name[16];
    for (int i = 0; i < 8; ++i) name[i] = u"NewValue"[i];
    // Six hex digits of the round, lowest first, spelled with the letters A to P: round 18 is 0x12
    // and gives NewValueCBAAAA. Names repeat only after 16^6 rounds, so each write is of a new
    // variable.
    for (int i = 0; i < 6; ++i) name[8 + i] = static_cast<char16_t>(u'A' + (round >> (4 * i)) % 16);
    name[14] = 0;
    // The round advances here, before the status is known, so a name refused by a full store is
    // passed over and not tried again.
    const nvtest::Bytes value = Value(24, round++);
    const host::FlashCounters before = machine.Flash().Counters();
    const EFI_STATUS status = WriteHeadRecord(reinterpret_cast<const CHAR16*>(name), &kFlashBenchGuid,
                                              kAttributes, value.size(), value.data(), target, nullptr,
                                              nullptr, nullptr, 0);
    if (status == EFI_OUT_OF_RESOURCES) {
      state.PauseTiming();
      nvbench::BootOn(machine, store.Image);
      state.ResumeTiming();
      continue;
    }
    if (status != EFI_SUCCESS) {
      state.SkipWithError("the write failed");
      break;
    }
    tally.Add(before, machine.Flash().Counters(), target->LastRecordSize);
  }
  tally.Report(state);
}

// A delete of a live variable: its head record's flag cleared in place. The
// record byte of a delete is a byte of the head record it retires.
void DeleteVariable(benchmark::State& state) {
  static const nvbench::FlashBenchStore store = nvbench::BuildFlashBenchStore(0.5);
  nvtest::FlashBackedStore machine(TwoRegions());
  nvbench::BootOn(machine, store.Image);
  AppendTally tally;
  std::size_t next = 0;
  for (auto _ : state) {
    // Each live name can be deleted once. When the list is used up, the image is put back untimed
    // and the walk starts over.
    if (next == store.Live.size()) {
      state.PauseTiming();
      nvbench::BootOn(machine, store.Image);
      next = 0;
      state.ResumeTiming();
    }
    VariableStore* target = machine.Store();
    UINTN nameSize = 0;
    NvarRecord* head = FindVariableInStore(Ucs2(store.Live[next++]), &kFlashBenchGuid, &nameSize, target);
    if (head == nullptr) {
      state.SkipWithError("a live variable is missing");
      break;
    }
    // Read before DeleteRecord changes the record, and passed to the tally as the bytes this
    // delete retires.
    const UINT16 size = head->Size;
    const host::FlashCounters before = machine.Flash().Counters();
    if (DeleteRecord(head, target) != EFI_SUCCESS) {
      state.SkipWithError("the delete failed");
      break;
    }
    tally.Add(before, machine.Flash().Counters(), size);
  }
  tally.Report(state);
  // The ratio per record byte shrinks as records grow, although a delete only clears a flag. This
  // counter gives the bytes programmed per delete regardless of record size.
  if (tally.Records != 0) {
    state.counters["programmed_per_delete"] =
        static_cast<double>(tally.Programmed) / static_cast<double>(tally.Records);
  }
}

// Nanoseconds to copy `size` bytes in memory, the best of a few rounds.
double MemoryCopyNanos(std::size_t size) {
  std::vector<UINT8> from(size, 0x5A);
  std::vector<UINT8> to(size);
  double best = 1e30;
  for (int round = 0; round < 20; ++round) {
    const auto start = std::chrono::steady_clock::now();
    // A hundred copies share one pair of clock readings, which makes the cost of reading the clock
    // negligible. The sum is divided by 100 below.
    for (int i = 0; i < 100; ++i) {
      std::memcpy(to.data(), from.data(), size);
      // Makes the compiler assume the memory is read, so it cannot drop copies whose result is not
      // used.
      benchmark::ClobberMemory();
    }
    const std::chrono::duration<double, std::nano> took = std::chrono::steady_clock::now() - start;
    // Interruptions can only lengthen a round, so the shortest one is the closest to the true
    // cost.
    best = std::min(best, took.count() / 100);
  }
  return best;
}

void MemoryCopy(benchmark::State& state) {
  std::vector<UINT8> from(kFlashStoreSize, 0x5A);
  std::vector<UINT8> to(kFlashStoreSize);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), from.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFlashStoreSize));
}

// The store holding the compacted copy of a full 192 KiB store, rewritten into
// the other region: erase, headers, one head record per variable, supersede,
// commit. Each iteration rewrites into the region the previous one left.
void TwoRegionRewrite(benchmark::State& state) {
  static const nvbench::FlashBenchStore store = nvbench::BuildFlashBenchStore(0.95);
  nvtest::FlashBackedStore machine(TwoRegions());
  nvbench::BootOn(machine, store.Image);
  VariableStore* target = machine.Store();
  VariableStore compacted{};
  // Compaction happens once, ahead of the loop, and is not part of the rewrite time. Each
  // iteration writes out this same copy.
  if (CopyIntoNewMemoryStore(target, nullptr, nullptr, &compacted, nullptr) != EFI_SUCCESS) {
    state.SkipWithError("no compacted copy");
    return;
  }
  // Measured in the same run as the rewrites, so that both sides of the ratio see the same
  // machine.
  const double copyNanos = MemoryCopyNanos(kFlashStoreSize);
  std::uint64_t blocks = 0;
  std::uint64_t calls = 0;
  std::uint64_t programmed = 0;
  double nanos = 0;
  for (auto _ : state) {
    const host::FlashCounters before = machine.Flash().Counters();
    // A clock of its own, because the memcpy ratio needs the rewrite time as a number. It leaves
    // out the counter snapshots, which the library's timing includes.
    const auto start = std::chrono::steady_clock::now();
    const EFI_STATUS status = RewriteStore(target, &compacted, target->Ops);
    const std::chrono::duration<double, std::nano> took = std::chrono::steady_clock::now() - start;
    if (status != EFI_SUCCESS) {
      state.SkipWithError("the rewrite failed");
      break;
    }
    const host::FlashCounters after = machine.Flash().Counters();
    nanos += took.count();
    blocks += after.BlocksErased - before.BlocksErased;
    calls += DeviceCalls(after) - DeviceCalls(before);
    programmed += after.BytesProgrammed - before.BytesProgrammed;
  }
  const double rewrites = static_cast<double>(state.iterations());
  const double records = static_cast<double>(store.Live.size());
  // The bytes one rewrite has to carry over, used as the divisor of programmed_per_byte_kept: the
  // live records, the volume header and two bytes more.
  const double copied = static_cast<double>(store.LiveRecordBytes + nvtest::kVolumeHeaderSize + 2);
  // Scaled to the blocks of one region, so 1.0 means each block was erased once per rewrite. With
  // 4 KiB blocks a 192 KiB region would have 48.
  state.counters["blocks_erased_per_region"] = static_cast<double>(blocks) / rewrites /
                                               static_cast<double>(kFlashStoreSize / FLASH_BLOCK_SIZE);
  // The calls for erasing, headers and commit are spread over the records too, so a store with few
  // records shows a higher figure.
  state.counters["device_calls_per_record"] = static_cast<double>(calls) / rewrites / records;
  state.counters["programmed_per_byte_kept"] = static_cast<double>(programmed) / rewrites / copied;
  state.counters["records"] = records;
  state.counters["rewrite_over_memcpy_192KiB"] = nanos / rewrites / copyNanos;
}

BENCHMARK(InPlaceUpdate)->Name("Append/update_record_in_place");
BENCHMARK(NewVariable)->Name("Append/head_record_known_guid");
BENCHMARK(DeleteVariable)->Name("Delete/head_record_flag");
BENCHMARK(TwoRegionRewrite)->Name("Rewrite/two_regions_192KiB")->Unit(benchmark::kMillisecond);
BENCHMARK(MemoryCopy)->Name("Baseline/memcpy_192KiB");

}  // namespace

// Expands to main, so it has to stand outside the unnamed namespace.
BENCHMARK_MAIN();
