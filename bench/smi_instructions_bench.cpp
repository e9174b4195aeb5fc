// Communication SMIs of the four variable services on a machine booted through
// the driver's entry point, on flash that holds the PC-like main store
// (pc_like_store.cpp: 400 variables in a 256 KiB region), for valgrind's
// callgrind to count the instructions inside VariableSmiHandler
// (smi_instructions.sh). Each request kind runs after one warm-up call, and
// under callgrind its counts are dumped apart, named after it; one line a kind
// on stdout gives the kind and the SMIs it made.
//
//   GetVariable          the 200th of the 400 main variables, through the name cache
//   GetNextVariableName  whole walks, empty name to EFI_NOT_FOUND
//   QueryVariableInfo    NV, BS, RT
//   SetVariable          a new value for "OsIndications" each call: one update record
//
//   bench_smi_instructions [--calls=N]     (default 20; walks: N / 10, at least 1)
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#define NVRAM_BENCH_CALLGRIND 1
#endif

#include "bench/pc_like_store.h"
#include "host/boot/booted_machine.h"
#include "host/boot/variable_client.h"
#include "uefi/guids.h"
#include "uefi/variable_attributes.h"

namespace {

constexpr UINT64 kRegionSize = nvbench::kMainStoreSize;
constexpr UINT32 kNvBsRt =
    EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;

void Require(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "bench_smi_instructions: %s\n", what);
    std::exit(1);
  }
}

// Runs `body` (which returns the SMIs it made) once to warm up, then counts
// `rounds` runs of it apart from everything else.
template <typename Body>
void Measure(const char* label, int rounds, Body body) {
  (void)body();
#ifdef NVRAM_BENCH_CALLGRIND
  CALLGRIND_ZERO_STATS;
#endif
  long smis = 0;
  for (int i = 0; i < rounds; ++i) smis += body();
#ifdef NVRAM_BENCH_CALLGRIND
  CALLGRIND_DUMP_STATS_AT(label);
#endif
  std::printf("%s %ld\n", label, smis);
}

}  // namespace

int main(int argc, char** argv) {
  int calls = 20;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--calls=", 8) == 0) calls = std::atoi(argv[i] + 8);
  }
  Require(calls > 0, "--calls must be positive");

  const nvbench::PcLikeStores stores = nvbench::BuildPcLikeStores();
  host::NorFlash flash(kRegionSize * 2);
  host::BootOptions options;
  options.RegionSize = kRegionSize;
  options.TwoRegions = true;
  host::BootedMachine machine(flash, options);
  flash.OverwriteFromOutside(machine.PrimaryRegion(), stores.MainImage);
  Require(machine.Boot() == EFI_SUCCESS, "the driver does not start on the PC-like store");
  host::VariableClient client(machine);

  // The store the driver serves is the one built: every main variable reads
  // back at its size.
  std::vector<std::uint8_t> data;
  for (const nvbench::VariableId& v : stores.MainVariables) {
    UINT32 attributes = 0;
    Require(client.Get(v.Name, v.Guid, &attributes, &data, 0x10000) == EFI_SUCCESS &&
                data.size() == v.ValueSize,
            "a variable of the PC-like store does not read back");
  }

#ifdef NVRAM_BENCH_CALLGRIND
  // Under callgrind the first dump of a run holds some 11,000 instructions
  // more than the calls since the last zeroing made; this one takes them.
  CALLGRIND_DUMP_STATS_AT("start-up");
#endif

  const nvbench::VariableId& target = stores.MainVariables[199];
  Measure("GetVariable", calls, [&] {
    UINT32 attributes = 0;
    Require(client.Get(target.Name, target.Guid, &attributes, &data, 0x10000) == EFI_SUCCESS,
            "GetVariable failed");
    return 1;
  });

  std::size_t walked = 0;
  Measure("GetNextVariableName", calls / 10 > 0 ? calls / 10 : 1, [&] {
    std::u16string name;
    EFI_GUID guid{};
    int steps = 1;
    EFI_STATUS status;
    while ((status = client.Next(&name, &guid)) == EFI_SUCCESS) ++steps;
    Require(status == EFI_NOT_FOUND, "the walk did not end with EFI_NOT_FOUND");
    walked = static_cast<std::size_t>(steps - 1);
    return steps;
  });
  Require(walked >= stores.MainVariables.size(), "the walk missed variables");

  Measure("QueryVariableInfo", calls, [&] {
    host::QueryReply reply{};
    Require(client.Query(kNvBsRt, &reply) == EFI_SUCCESS, "QueryVariableInfo failed");
    return 1;
  });

  // Each value differs from the last, so each call appends one update record;
  // the store has room for them without a reclaim.
  std::uint64_t round = 0;
  Measure("SetVariable", calls, [&] {
    ++round;
    std::vector<std::uint8_t> value(8);
    std::memcpy(value.data(), &round, sizeof(round));
    Require(client.Set(u"OsIndications", EFI_GLOBAL_VARIABLE, kNvBsRt, value) == EFI_SUCCESS,
            "SetVariable failed");
    return 1;
  });
  return 0;
}
