// Communication SMIs of each variable request on a machine booted through the
// driver's entry point, on a 256 KiB store that holds the build-time defaults
// and N `Boot####` variables of 40 bytes under the global GUID, for valgrind's
// callgrind to count the instructions inside VariableSmiHandler
// (smi_growth.sh). Every measured SMI is counted apart: callgrind's counts are
// zeroed before it and dumped after it, named after its case, so the set-up a
// case needs between its SMIs (a write before a QueryVariableInfo, the filling
// before a reclaim) is not counted. One line a case on stdout gives the case
// and the SMIs it made; a first line gives the variables the store holds.
//
//   get_middle       GetVariable of Boot(N/2), in the middle of the 'B' bucket
//   get_last         GetVariable of Boot(N-1), the last one written
//   get_miss         GetVariable of Boot(N), absent, same bucket
//   next_defaults    GetNextVariableName from the second-last name of the walk
//                    (in the defaults store) to the last
//   query            QueryVariableInfo of NV, BS, RT
//   set_new          SetVariable of a new Boot#### of 40 bytes
//   delete           SetVariable of size 0 of one of those
//   set_update       a new 40-byte value for Boot(N/2)
//   query_after_write  QueryVariableInfo right after a SetVariable
//   reclaim          the SetVariable that erases flash when a value is
//                    rewritten until the store is full
//
//   bench_smi_growth --variables=N|fullest [--calls=C]   (default C = 10)
//
// "fullest" fills a first machine until a new variable no longer fits, and
// measures on a fresh one that holds that count rounded down to a hundred.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#define NVRAM_BENCH_CALLGRIND 1
#endif

#include "host/boot/booted_machine.h"
#include "host/boot/variable_client.h"
#include "host/flash/nor_flash.h"
#include "uefi/guids.h"
#include "uefi/variable_attributes.h"

namespace {

constexpr UINT64 kRegionSize = 0x40000;
constexpr std::size_t kValueSize = 40;
constexpr UINT32 kNvBsRt =
    EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;

void Require(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "bench_smi_growth: %s\n", what);
    std::exit(1);
  }
}

std::u16string BootName(std::size_t number) {
  char text[16];
  std::snprintf(text, sizeof(text), "Boot%04zX", number);
  return std::u16string(text, text + std::strlen(text));
}

std::vector<std::uint8_t> Value(std::uint64_t seed) {
  std::vector<std::uint8_t> value(kValueSize);
  for (std::size_t i = 0; i < value.size(); ++i) value[i] = static_cast<std::uint8_t>(seed + i);
  return value;
}

// A flash part with the driver booted on it (defaults file included).
struct Machine {
  host::NorFlash Flash{kRegionSize * 2};
  host::BootOptions Options = [] {
    host::BootOptions options;
    options.RegionSize = kRegionSize;
    options.TwoRegions = true;
    return options;
  }();
  host::BootedMachine Booted{Flash, Options};
  host::VariableClient Client{Booted};

  Machine() { Require(Booted.Boot() == EFI_SUCCESS, "the driver does not start"); }
  EFI_STATUS Set(const std::u16string& name, const std::vector<std::uint8_t>& value) {
    return Client.Set(name, EFI_GLOBAL_VARIABLE, kNvBsRt, value);
  }
  std::uint64_t Erased() const { return Flash.Counters().BlocksErased; }
};

std::size_t MostThatFit() {
  Machine machine;
  std::size_t count = 0;
  while (machine.Set(BootName(count), Value(count)) == EFI_SUCCESS) ++count;
  return count;
}

// One measured SMI: counts zeroed before `request`, dumped after it as `label`.
template <typename Request>
void Counted(const char* label, Request request) {
#ifdef NVRAM_BENCH_CALLGRIND
  CALLGRIND_ZERO_STATS;
#endif
  request();
#ifdef NVRAM_BENCH_CALLGRIND
  CALLGRIND_DUMP_STATS_AT(label);
#endif
}

void Report(const char* label, int smis) { std::printf("%s %d\n", label, smis); }

}  // namespace

int main(int argc, char** argv) {
  int calls = 10;
  std::size_t variables = 0;
  bool fullest = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--calls=", 8) == 0) calls = std::atoi(argv[i] + 8);
    if (std::strcmp(argv[i], "--variables=fullest") == 0) fullest = true;
    else if (std::strncmp(argv[i], "--variables=", 12) == 0)
      variables = std::strtoul(argv[i] + 12, nullptr, 10);
  }
  Require(calls > 0, "--calls must be positive");
  if (fullest) variables = MostThatFit() / 100 * 100;
  Require(variables >= 2, "--variables=N (N >= 2) or --variables=fullest is needed");

  Machine machine;
  for (std::size_t i = 0; i < variables; ++i)
    Require(machine.Set(BootName(i), Value(i)) == EFI_SUCCESS, "the store does not take N variables");
  // Measured on the boot after: the driver starts on a store that holds them,
  // as a machine does.
  Require(machine.Booted.Boot() == EFI_SUCCESS, "the driver does not start on the filled store");
  host::VariableClient& client = machine.Client;
  std::printf("variables %zu\n", variables);

  std::vector<host::VariableClient::Listed> walk;
  Require(client.List(&walk) == EFI_SUCCESS && walk.size() >= variables + 2, "the walk is short");
  const host::VariableClient::Listed& beforeLast = walk[walk.size() - 2];
  Require(beforeLast.Name.rfind(u"Boot", 0) != 0 && walk.back().Name.rfind(u"Boot", 0) != 0,
          "the walk does not end in the defaults store");

#ifdef NVRAM_BENCH_CALLGRIND
  // Under callgrind the first dump of a run holds some instructions more than
  // the calls since the last zeroing made; this one takes them.
  CALLGRIND_DUMP_STATS_AT("start-up");
#endif

  const std::uint64_t erasedBefore = machine.Erased();
  std::vector<std::uint8_t> data;
  UINT32 attributes = 0;
  struct Lookup {
    const char* Label;
    std::size_t Number;
    EFI_STATUS Expected;
  };
  const Lookup lookups[] = {{"get_middle", variables / 2, EFI_SUCCESS},
                            {"get_last", variables - 1, EFI_SUCCESS},
                            {"get_miss", variables, EFI_NOT_FOUND}};
  for (const Lookup& lookup : lookups) {
    const std::u16string name = BootName(lookup.Number);
    for (int i = 0; i < calls; ++i)
      Counted(lookup.Label, [&] {
        Require(client.Get(name, EFI_GLOBAL_VARIABLE, &attributes, &data) == lookup.Expected,
                "GetVariable did not answer as expected");
      });
    Report(lookup.Label, calls);
  }

  for (int i = 0; i < calls; ++i) {
    std::u16string name = beforeLast.Name;
    EFI_GUID guid = beforeLast.Guid;
    Counted("next_defaults", [&] {
      Require(client.Next(&name, &guid) == EFI_SUCCESS && name == walk.back().Name,
              "GetNextVariableName did not step to the last name");
    });
  }
  Report("next_defaults", calls);

  host::QueryReply reply{};
  for (int i = 0; i < calls; ++i)
    Counted("query", [&] { Require(client.Query(kNvBsRt, &reply) == EFI_SUCCESS, "QueryVariableInfo failed"); });
  Report("query", calls);

  for (int i = 0; i < calls; ++i) {
    const std::u16string name = BootName(variables + 1 + static_cast<std::size_t>(i));
    Counted("set_new", [&] { Require(machine.Set(name, Value(i)) == EFI_SUCCESS, "a new variable failed"); });
  }
  Report("set_new", calls);
  for (int i = 0; i < calls; ++i) {
    const std::u16string name = BootName(variables + 1 + static_cast<std::size_t>(i));
    Counted("delete", [&] { Require(machine.Set(name, {}) == EFI_SUCCESS, "a delete failed"); });
  }
  Report("delete", calls);

  const std::u16string updated = BootName(variables / 2);
  std::uint64_t round = 1000;
  for (int i = 0; i < calls; ++i)
    Counted("set_update", [&] { Require(machine.Set(updated, Value(++round)) == EFI_SUCCESS, "an update failed"); });
  Report("set_update", calls);

  for (int i = 0; i < calls; ++i) {
    Require(machine.Set(updated, Value(++round)) == EFI_SUCCESS, "an update failed");
    Counted("query_after_write",
            [&] { Require(client.Query(kNvBsRt, &reply) == EFI_SUCCESS, "QueryVariableInfo failed"); });
  }
  Report("query_after_write", calls);
  Require(machine.Erased() == erasedBefore, "a measured request other than the reclaim erased flash");

  // Rewrites the value until a write erases flash: that write made the
  // reclaim, and only its counts are dumped.
  for (std::uint64_t erased = machine.Erased(); machine.Erased() == erased;) {
#ifdef NVRAM_BENCH_CALLGRIND
    CALLGRIND_ZERO_STATS;
#endif
    Require(machine.Set(updated, Value(++round)) == EFI_SUCCESS, "an update failed while filling");
  }
#ifdef NVRAM_BENCH_CALLGRIND
  CALLGRIND_DUMP_STATS_AT("reclaim");
#endif
  Report("reclaim", 1);
  return 0;
}
