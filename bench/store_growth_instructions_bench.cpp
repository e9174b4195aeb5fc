// Communication SMIs on a store of N "Boot####" variables of 40 bytes under
// the global GUID (plus the build-time defaults), for callgrind to count the
// instructions inside VariableSmiHandler (store_growth_instructions.sh). It
// shows how each request grows with the store. Each kind runs after one
// warm-up call, and its counts are dumped apart, named after it.
//
//   NextInDefaults      one GetNextVariableName step inside the defaults store
//   QueryVariableInfo   NV, BS, RT
//   UpdateThenQuery     a 40-byte update of the middle variable, then QueryVariableInfo
//   Update              the same update alone
//   Delete              a delete of one of the variables
//   Create              a new variable (one of those just deleted)
//
//   bench_store_growth_instructions [--variables=N] [--calls=C]  (default 400, 20;
//   N = 0: as many as fit, less room for the measured writes)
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
#include "uefi/guids.h"
#include "uefi/variable_attributes.h"

namespace {

// Variables' worth of room the measured writes take (four kinds, 21 calls each).
constexpr int kRoomForMeasuredWrites = 120;
constexpr UINT32 kNvBsRt =
    EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;

void Require(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "bench_store_growth_instructions: %s\n", what);
    std::exit(1);
  }
}

template <typename Body>
void Measure(const char* label, int rounds, Body body) {
  body();
#ifdef NVRAM_BENCH_CALLGRIND
  CALLGRIND_ZERO_STATS;
#endif
  for (int i = 0; i < rounds; ++i) body();
#ifdef NVRAM_BENCH_CALLGRIND
  CALLGRIND_DUMP_STATS_AT(label);
#endif
  std::printf("%s %d\n", label, rounds);
}

std::u16string BootName(int i) {
  char text[16];
  std::snprintf(text, sizeof(text), "Boot%04X", i);
  return std::u16string(text, text + std::strlen(text));
}

std::vector<std::uint8_t> Value(std::uint8_t seed) {
  std::vector<std::uint8_t> value(40);
  for (std::size_t i = 0; i < value.size(); ++i) value[i] = static_cast<std::uint8_t>(seed + i);
  return value;
}

}  // namespace

int main(int argc, char** argv) {
  int variables = 400;
  int calls = 20;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--variables=", 12) == 0) variables = std::atoi(argv[i] + 12);
    if (std::strncmp(argv[i], "--calls=", 8) == 0) calls = std::atoi(argv[i] + 8);
  }
  Require(calls > 0 && variables >= 0, "bad arguments");

  // As many as fit: counted on a flash of their own, then the measured store
  // is filled to that less room for the measured writes, so that none of
  // them needs a reclaim.
  if (variables == 0) {
    host::NorFlash probe(0x40000 * 2);
    host::BootedMachine machine(probe, host::BootOptions{});
    Require(machine.Boot() == EFI_SUCCESS, "the driver does not start");
    host::VariableClient client(machine);
    while (client.Set(BootName(variables), EFI_GLOBAL_VARIABLE, kNvBsRt, Value(1)) == EFI_SUCCESS) {
      ++variables;
    }
    variables -= kRoomForMeasuredWrites;
  }
  Require(variables > 1, "no variables");

  host::NorFlash flash(0x40000 * 2);
  host::BootedMachine machine(flash, host::BootOptions{});
  Require(machine.Boot() == EFI_SUCCESS, "the driver does not start");
  host::VariableClient client(machine);
  int made = 0;
  for (; made < variables; ++made) {
    Require(client.Set(BootName(made), EFI_GLOBAL_VARIABLE, kNvBsRt, Value(1)) == EFI_SUCCESS,
            "the store is full");
  }
  std::printf("variables %d\n", made);

  // A name of the defaults store that is not the last one there.
  std::u16string name;
  EFI_GUID guid{};
  std::vector<std::pair<std::u16string, EFI_GUID>> walk;
  while (client.Next(&name, &guid) == EFI_SUCCESS) walk.emplace_back(name, guid);
  Require(walk.size() > static_cast<std::size_t>(made) + 2, "no defaults store variables");
  const auto inDefaults = walk[walk.size() - 2];

#ifdef NVRAM_BENCH_CALLGRIND
  CALLGRIND_DUMP_STATS_AT("start-up");
#endif

  Measure("NextInDefaults", calls, [&] {
    std::u16string n = inDefaults.first;
    EFI_GUID g = inDefaults.second;
    Require(client.Next(&n, &g) == EFI_SUCCESS, "GetNextVariableName failed");
  });

  host::QueryReply reply{};
  Measure("QueryVariableInfo", calls, [&] {
    Require(client.Query(kNvBsRt, &reply) == EFI_SUCCESS, "QueryVariableInfo failed");
  });

  const std::u16string middle = BootName(made / 2);
  std::uint8_t seed = 2;
  Measure("Update", calls, [&] {
    Require(client.Set(middle, EFI_GLOBAL_VARIABLE, kNvBsRt, Value(++seed)) == EFI_SUCCESS,
            "an update failed");
  });
  Measure("UpdateThenQuery", calls, [&] {
    Require(client.Set(middle, EFI_GLOBAL_VARIABLE, kNvBsRt, Value(++seed)) == EFI_SUCCESS,
            "an update failed");
    Require(client.Query(kNvBsRt, &reply) == EFI_SUCCESS, "QueryVariableInfo failed");
  });
  // Each call deletes, then creates again, a variable of its own.
  int deleted = 0;
  Measure("Delete", calls, [&] {
    Require(client.Set(BootName(deleted++), EFI_GLOBAL_VARIABLE, kNvBsRt, {}) == EFI_SUCCESS,
            "a delete failed");
  });
  int created = 0;
  Measure("Create", calls, [&] {
    Require(client.Set(BootName(created++), EFI_GLOBAL_VARIABLE, kNvBsRt, Value(++seed)) ==
                EFI_SUCCESS,
            "a creation failed");
  });
  return 0;
}
