// What the communication SMI adds to a GetVariable: the same lookups made
// directly (as an SMM driver calls GetVariable through the SMM variable
// protocol) and as a request block delivered through Communicate to the SMI
// handler, on one machine booted through the driver's entry point.
//
// The main store (two 256 KiB regions) holds the build-time defaults, one
// 4 KiB value and then 300 variables of 16..200 bytes under two vendor GUIDs,
// all written through communication SMIs. The targets are the first, middle
// and last of those 300, a name that no store holds, and the 4 KiB value
// (written before the 300, so its lookup is short and the data copy dominates).
//
// The SMI path reuses one block per target built before the loop; each
// iteration only restores the function code and the room that the handler
// overwrites. `VariableClient/...` adds what a client pays to lay out and read
// back the block on every call. The program ends with one line of ratios of
// medians: SMI path over direct call.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "host/boot/booted_machine.h"
#include "host/boot/variable_client.h"
#include "services/get_variable.h"
#include "variable_smm/variable_smi_handler.h"
#include "store/nvram_guids.h"
#include "uefi/variable_attributes.h"

namespace {

constexpr UINT64 kRegionSize = 0x40000;
constexpr UINT32 kNvBsRt =
    EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;
constexpr int kPopulation = 300;
constexpr UINT64 kSmallRoom = 256;   // more than any of the 300 values
constexpr UINT64 kLargeSize = 4096;

const EFI_GUID kVendorA = MakeGuid("4C2E8A91-7B3D-4F60-A1C5-9D8E7F6A5B41");
const EFI_GUID kVendorB = MakeGuid("B81F3C02-5E6A-4D97-8C4B-2A1F0E9D8C72");

// Name stems as a board's NVRAM mixes them, so names differ at different depths.
const char16_t* const kStems[] = {u"Setup", u"BoardCfg", u"PchPolicy", u"MemTraining",
                                  u"UsbPort", u"Boot", u"NetStack", u"TpmState"};

struct Target {
  const char* Label;
  std::u16string Name;
  EFI_GUID Guid;
  UINT64 Room;
  EFI_STATUS Expected;
};

// The booted machine and the targets, shared by every benchmark.
struct Bench {
  std::unique_ptr<host::NorFlash> Flash;
  std::unique_ptr<host::BootedMachine> Machine;
  std::unique_ptr<host::VariableClient> Client;
  std::vector<Target> Targets;
};
Bench gBench;

std::u16string PopulationName(int i) {
  std::u16string name = kStems[i % 8];
  const std::string digits = std::to_string(i);
  name.append(digits.begin(), digits.end());
  return name;
}

// Sizes 16..200 from a fixed sequence, so every run stores the same population.
UINT64 PopulationSize(int i) { return 16 + (static_cast<UINT64>(i) * 2654435761u >> 7) % 185; }

bool BootAndFill() {
  gBench.Flash = std::make_unique<host::NorFlash>(kRegionSize * 2);
  host::BootOptions options;
  options.RegionSize = kRegionSize;
  options.TwoRegions = true;
  gBench.Machine = std::make_unique<host::BootedMachine>(*gBench.Flash, options);
  if (gBench.Machine->Boot() != EFI_SUCCESS) return false;
  gBench.Client = std::make_unique<host::VariableClient>(*gBench.Machine);

  const std::vector<std::uint8_t> large(kLargeSize, 0xA5);
  if (gBench.Client->Set(u"LargeBlob", kVendorA, kNvBsRt, large) != EFI_SUCCESS) return false;
  for (int i = 0; i < kPopulation; ++i) {
    const std::vector<std::uint8_t> value(PopulationSize(i), static_cast<std::uint8_t>(i));
    const EFI_GUID& guid = i % 2 == 0 ? kVendorA : kVendorB;
    if (gBench.Client->Set(PopulationName(i), guid, kNvBsRt, value) != EFI_SUCCESS) return false;
  }
  auto populated = [](const char* label, int i) {
    return Target{label, PopulationName(i), i % 2 == 0 ? kVendorA : kVendorB, kSmallRoom, EFI_SUCCESS};
  };
  gBench.Targets = {
      populated("first", 0),
      populated("middle", kPopulation / 2),
      populated("last", kPopulation - 1),
      {"miss", u"NoSuchVariable", kVendorA, kSmallRoom, EFI_NOT_FOUND},
      {"large_4KiB", u"LargeBlob", kVendorA, kLargeSize, EFI_SUCCESS},
  };
  return true;
}

void Direct(benchmark::State& state, const Target* target) {
  std::u16string name = target->Name;
  EFI_GUID guid = target->Guid;
  std::vector<std::uint8_t> data(target->Room);
  for (auto _ : state) {
    UINT32 attributes = 0;
    UINTN size = data.size();
    const EFI_STATUS status =
        GetVariable(reinterpret_cast<CHAR16*>(name.data()), &guid, &attributes, &size, data.data());
    benchmark::DoNotOptimize(size);
    if (status != target->Expected) return state.SkipWithError("unexpected GetVariable status");
  }
}

// A GetVariable block laid out once, in 8-byte aligned host memory outside SMRAM.
class PreparedGet {
 public:
  explicit PreparedGet(const Target& target)
      : nameSize_((target.Name.size() + 1) * 2),
        room_(target.Room),
        size_(sizeof(SmiVariableHeader) + nameSize_ + room_),
        words_((size_ + 7) / 8, 0) {
    SmiVariableHeader header{};
    header.VendorGuid = target.Guid;
    header.NameSize = nameSize_;
    std::memcpy(Bytes(), &header, sizeof(header));
    std::memcpy(Bytes() + sizeof(header), target.Name.c_str(), nameSize_);
    Rearm();
  }

  // The handler overwrites the function code with the status and the room
  // with the size: put both back for the next request.
  void Rearm() {
    std::memcpy(Bytes() + offsetof(SmiVariableHeader, Function), &SMI_GET_VARIABLE, sizeof(UINT64));
    std::memcpy(Bytes() + offsetof(SmiVariableHeader, DataSize), &room_, sizeof(UINT64));
  }
  EFI_STATUS Send(host::SmmPlatform& platform) {
    (void)platform.Communicate(VendorNvramGuid, words_.data(), size_);
    UINT64 status = 0;
    std::memcpy(&status, Bytes(), sizeof(status));
    return status;
  }

 private:
  std::uint8_t* Bytes() { return reinterpret_cast<std::uint8_t*>(words_.data()); }

  UINT64 nameSize_;
  UINT64 room_;
  UINTN size_;
  std::vector<std::uint64_t> words_;
};

void ThroughCommunicate(benchmark::State& state, const Target* target) {
  PreparedGet request(*target);
  host::SmmPlatform& platform = gBench.Machine->Platform();
  for (auto _ : state) {
    request.Rearm();
    const EFI_STATUS status = request.Send(platform);
    if (status != target->Expected) return state.SkipWithError("unexpected SMI status");
  }
}

void ThroughClient(benchmark::State& state, const Target* target) {
  std::vector<std::uint8_t> data;
  for (auto _ : state) {
    UINT32 attributes = 0;
    const EFI_STATUS status =
        gBench.Client->Get(target->Name, target->Guid, &attributes, &data, target->Room);
    benchmark::DoNotOptimize(data.data());
    if (status != target->Expected) return state.SkipWithError("unexpected client status");
  }
}

// Shows the runs as the console does and keeps each benchmark's median time
// (or its only run's time, without repetitions).
class MedianKeeper : public benchmark::ConsoleReporter {
 public:
  // Colours only on a terminal, as the library's own console output does.
  MedianKeeper() : ConsoleReporter(isatty(fileno(stdout)) ? OO_ColorTabular : OO_Tabular) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      const std::string name = run.run_name.str();
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
        medians_[name] = run.GetAdjustedRealTime();
      } else if (run.run_type == Run::RT_Iteration && run.repetitions <= 1) {
        medians_[name] = run.GetAdjustedRealTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  // Median of `a` over median of `b`; 0 when either is missing.
  double Ratio(const std::string& a, const std::string& b) const {
    const auto x = medians_.find(a), y = medians_.find(b);
    if (x == medians_.end() || y == medians_.end() || y->second == 0) return 0;
    return x->second / y->second;
  }

 private:
  std::map<std::string, double> medians_;
};

}  // namespace

int main(int argc, char** argv) {
  if (!BootAndFill()) {
    std::fprintf(stderr, "communicate_bench: boot or filling the store failed\n");
    return 1;
  }
  for (const Target& target : gBench.Targets) {
    const std::string label = target.Label;
    benchmark::RegisterBenchmark(("GetVariable/direct/" + label).c_str(), Direct, &target);
    benchmark::RegisterBenchmark(("GetVariable/communicate/" + label).c_str(), ThroughCommunicate,
                                 &target);
    benchmark::RegisterBenchmark(("VariableClient/Get/" + label).c_str(), ThroughClient, &target);
  }

  // Medians of 15 short repetitions, run in random order so that a slow spell
  // of the machine falls on all cases alike; the command line may override.
  std::string defaults[] = {"--benchmark_repetitions=15", "--benchmark_min_time=0.1",
                            "--benchmark_enable_random_interleaving=true",
                            "--benchmark_display_aggregates_only=true"};
  std::vector<char*> args{argv[0]};
  for (std::string& flag : defaults) args.push_back(flag.data());
  for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;

  MedianKeeper reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  std::printf("ratio communicate/direct");
  for (const Target& target : gBench.Targets) {
    const std::string label = target.Label;
    std::printf(" %s=%.2f", target.Label,
                reporter.Ratio("GetVariable/communicate/" + label, "GetVariable/direct/" + label));
  }
  std::printf("\nratio client/direct");
  for (const Target& target : gBench.Targets) {
    const std::string label = target.Label;
    std::printf(" %s=%.2f", target.Label,
                reporter.Ratio("VariableClient/Get/" + label, "GetVariable/direct/" + label));
  }
  std::printf("\n");
  return 0;
}
