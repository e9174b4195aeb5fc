// GetVariable and GetNextVariableName over a PC-like store set, without a name
// cache: every lookup walks the active records of each store in order. These
// figures are the baseline the name cache is measured against.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/pc_like_store.h"
#include "services/get_next_variable_name.h"
#include "services/get_variable.h"

namespace {

using nvbench::PcLikeStores;
using nvbench::VariableId;

std::vector<std::uint8_t> gData(0x10000);

void Fail(const char* what, const std::string& name) {
  std::fprintf(stderr, "bench_read_services: %s: %s\n", what, name.c_str());
  std::exit(1);
}

// Every variable must read back with its size, and a walk must report each once,
// so that the timings are of lookups that succeed (or miss) as intended.
std::size_t CheckStores(PcLikeStores& stores) {
  auto check = [](const VariableId& v) {
    std::u16string name = v.Name;
    EFI_GUID guid = v.Guid;
    UINTN size = gData.size();
    if (GetVariable(name.data(), &guid, nullptr, &size, gData.data()) != EFI_SUCCESS ||
        size != v.ValueSize) {
      Fail("cannot read back", nvbench::Printable(v.Name));
    }
  };
  for (const VariableId& v : stores.MainVariables) check(v);
  for (const VariableId& v : stores.VolatileVariables) check(v);

  std::size_t names = 0;
  CHAR16 name[256] = {};
  EFI_GUID guid{};
  for (;;) {
    UINTN size = sizeof name;
    EFI_STATUS status = GetNextVariableName(&size, name, &guid);
    if (status == EFI_NOT_FOUND) break;
    if (status != EFI_SUCCESS) Fail("enumeration failed", std::to_string(names));
    ++names;
  }
  const std::size_t expected = stores.MainVariables.size() + stores.VolatileVariables.size();
  if (names != expected) Fail("enumeration count", std::to_string(names));
  return names;
}

void GetVariableCase(benchmark::State& state, std::u16string name, EFI_GUID guid,
                     EFI_STATUS expected) {
  for (auto _ : state) {
    UINTN size = gData.size();
    UINT32 attributes = 0;
    EFI_STATUS status = GetVariable(name.data(), &guid, &attributes, &size, gData.data());
    benchmark::DoNotOptimize(status);
    benchmark::DoNotOptimize(attributes);
  }
  UINTN size = gData.size();
  if (GetVariable(name.data(), &guid, nullptr, &size, gData.data()) != expected) {
    state.SkipWithError("unexpected status");
  }
}

// One GetNextVariableName call per iteration, the caller passing back the name it
// was just given; a walk that ends starts over with the empty name.
void EnumerationStep(benchmark::State& state) {
  CHAR16 name[256] = {};
  EFI_GUID guid{};
  for (auto _ : state) {
    UINTN size = sizeof name;
    EFI_STATUS status = GetNextVariableName(&size, name, &guid);
    benchmark::DoNotOptimize(status);
  }
}

// A whole walk per iteration: from the empty name to EFI_NOT_FOUND.
void EnumerationWalk(benchmark::State& state, std::size_t names) {
  CHAR16 name[256] = {};
  EFI_GUID guid{};
  const std::size_t calls = names + 1;  // the last call reports EFI_NOT_FOUND
  for (auto _ : state) {
    name[0] = 0;
    for (std::size_t i = 0; i < calls; ++i) {
      UINTN size = sizeof name;
      EFI_STATUS status = GetNextVariableName(&size, name, &guid);
      benchmark::DoNotOptimize(status);
    }
  }
  state.counters["calls_per_walk"] = static_cast<double>(calls);
  state.counters["ns_per_call"] = benchmark::Counter(
      static_cast<double>(calls), benchmark::Counter::kIsIterationInvariantRate |
                                             benchmark::Counter::kInvert);
}

std::string Position(std::size_t index, std::size_t count) {
  return "var_" + std::to_string(index + 1) + "_of_" + std::to_string(count);
}

}  // namespace

int main(int argc, char** argv) {
  static PcLikeStores stores = nvbench::BuildPcLikeStores();
  nvbench::InstallStores(stores);
  const std::size_t names = CheckStores(stores);

  const auto& main = stores.MainVariables;
  const std::size_t n = main.size();
  const std::size_t middle = n / 2 - 1;
  const std::string mainCount = std::to_string(n) + "_main";
  auto hit = [&](const char* where, std::size_t i) {
    benchmark::RegisterBenchmark(("GetVariable/hit_" + std::string(where) + "/" +
                                  nvbench::Printable(main[i].Name) + "/" + Position(i, n))
                                     .c_str(),
                                 GetVariableCase, main[i].Name, main[i].Guid, EFI_SUCCESS);
  };
  hit("early", 0);
  hit("middle", middle);
  hit("late_last_created", n - 1);
  const VariableId& lastVolatile = stores.VolatileVariables.back();
  benchmark::RegisterBenchmark(("GetVariable/hit_volatile_after_full_main_scan/" +
                                nvbench::Printable(lastVolatile.Name))
                                   .c_str(),
                               GetVariableCase, lastVolatile.Name, lastVolatile.Guid,
                               EFI_SUCCESS);
  // BootNext is looked for on every boot and is usually absent (here: only
  // deleted records of it remain), so every store is scanned to the end.
  benchmark::RegisterBenchmark("GetVariable/miss_absent_full_scan/BootNext", GetVariableCase,
                               std::u16string(u"BootNext"), main[0].Guid, EFI_NOT_FOUND);
  // The next free boot option number: its name shares "Boot0" with 256 others.
  benchmark::RegisterBenchmark("GetVariable/miss_absent_full_scan/Boot0100", GetVariableCase,
                               std::u16string(u"Boot0100"), main[0].Guid, EFI_NOT_FOUND);
  benchmark::RegisterBenchmark(
      ("GetNextVariableName/one_call_of_walk/" + std::to_string(names) + "_names").c_str(),
      EnumerationStep);
  benchmark::RegisterBenchmark(
      ("GetNextVariableName/full_walk_empty_to_not_found/" + std::to_string(names) + "_names")
          .c_str(),
      EnumerationWalk, names);

  std::printf("main store: %zu variables, %zu update records, %zu deleted records; "
              "volatile store: %zu variables\n",
              n, stores.UpdateRecords, stores.DeletedRecords, stores.VolatileVariables.size());
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
