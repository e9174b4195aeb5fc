// Writes the seed inputs of fuzz_boot_flash (format in boot_flash_target.cpp):
// flash contents the driver itself left, from a first boot, from writes, from
// reclaims that swapped the regions, and from power cuts in the middle of a
// write or a reclaim.
//
//   make_boot_flash_seeds DIR
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "fuzz/fuzz_machine.h"
#include "host/boot/booted_machine.h"
#include "host/boot/variable_client.h"
#include "host/flash/nor_flash.h"
#include "uefi/guids.h"
#include "uefi/variable_attributes.h"

namespace {

constexpr UINT64 kRegionSize = 0x4000;  // as the target's
constexpr EFI_GUID kSeedGuid = MakeGuid("5C3B8E0A-7D14-4F62-9A0B-6E21D4C8F317");
constexpr UINT32 kNvBsRt = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS |
                           EFI_VARIABLE_RUNTIME_ACCESS;

using Steps = std::function<void(host::VariableClient&)>;

void SomeVariables(host::VariableClient& client) {
  (void)client.Set(u"FuzzValue", kSeedGuid, kNvBsRt, {1, 2, 3, 4});
  (void)client.Set(u"FuzzVolatile", kSeedGuid, kNvBsRt & ~EFI_VARIABLE_NON_VOLATILE, {5});
  (void)client.Set(u"BootOrder", EFI_GLOBAL_VARIABLE, kNvBsRt, {1, 0, 2, 0});
  (void)client.Set(u"Boot0001", EFI_GLOBAL_VARIABLE, kNvBsRt, std::vector<std::uint8_t>(40, 0x41));
  (void)client.Set(u"FuzzValue", kSeedGuid, kNvBsRt | EFI_VARIABLE_APPEND_WRITE, {9, 9});
  (void)client.Set(u"Timeout", EFI_GLOBAL_VARIABLE, kNvBsRt, {7, 0});
}

// Rewrites of one variable until the store has been reclaimed a few times.
void Rewrites(host::VariableClient& client) {
  for (int i = 0; i < 120; ++i) {
    (void)client.Set(u"FuzzValue", kSeedGuid, kNvBsRt,
                     std::vector<std::uint8_t>(300, static_cast<std::uint8_t>(i)));
  }
}

// A store so full of other variables that the next write needs a reclaim.
void NearlyFull(host::VariableClient& client) {
  for (int i = 0; i < 24; ++i) {
    const std::u16string name = u"Filler" + std::u16string(1, static_cast<char16_t>(u'A' + i));
    (void)client.Set(name, kSeedGuid, kNvBsRt, std::vector<std::uint8_t>(500, 0x5A));
  }
}

void OneMoreWrite(host::VariableClient& client) {
  (void)client.Set(u"FuzzValue", kSeedGuid, kNvBsRt, std::vector<std::uint8_t>(900, 0x33));
}

struct Scenario {
  const char* Name;
  bool TwoRegions;
  Steps Before;    // run to completion
  Steps Cut;       // run with the power cut armed (when CutAfter is not 0)
  UINT64 CutAfter; // programmed bytes before the cut
  std::uint8_t Configuration;  // byte 0 of the seed, bit 0 replaced by TwoRegions
};

const Scenario kScenarios[] = {
    {"first_boot", true, nullptr, nullptr, 0, 0x00},
    {"first_boot_one_region", false, nullptr, nullptr, 0, 0x10},
    {"variables", true, SomeVariables, nullptr, 0, 0x40},
    {"variables_one_region", false, SomeVariables, nullptr, 0, 0x7C},
    {"reclaimed", true, Rewrites, nullptr, 0, 0x02},
    {"reclaimed_one_region", false, Rewrites, nullptr, 0, 0x0C},
    {"cut_in_write_header", true, SomeVariables, OneMoreWrite, 6, 0x00},
    {"cut_in_write_data", true, SomeVariables, OneMoreWrite, 300, 0x70},
    {"cut_in_reclaim_start", true, NearlyFull, OneMoreWrite, 40, 0x00},
    {"cut_in_reclaim_copy", true, NearlyFull, OneMoreWrite, 6000, 0x4E},
    {"cut_in_reclaim_end", true, NearlyFull, OneMoreWrite, 13000, 0x00},
    {"cut_in_reclaim_one_region", false, NearlyFull, OneMoreWrite, 5000, 0x00},
};

void PutLe16(std::vector<std::uint8_t>& out, std::size_t value) {
  out.push_back(static_cast<std::uint8_t>(value));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
}

// A region as the target's input gives it: the bytes up to the last one that
// is not erased in its first half, and from the first one not erased in its
// second half.
void AppendRegion(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> region) {
  const std::size_t half = region.size() / 2;
  std::size_t start = half;
  while (start > 0 && region[start - 1] == 0xFF) --start;
  std::size_t end = half;
  while (end < region.size() && region[end] == 0xFF) ++end;
  PutLe16(out, start);
  PutLe16(out, region.size() - end);
  out.insert(out.end(), region.begin(), region.begin() + static_cast<std::ptrdiff_t>(start));
  out.insert(out.end(), region.begin() + static_cast<std::ptrdiff_t>(end), region.end());
}

std::vector<std::uint8_t> Seed(const Scenario& scenario) {
  host::NorFlash flash((scenario.TwoRegions ? 2 : 1) * kRegionSize);
  host::BootedMachine machine(flash, nvfuzz::SmallMachine(kRegionSize, scenario.TwoRegions));
  host::VariableClient client(machine);
  (void)machine.Boot();
  if (scenario.Before) scenario.Before(client);
  if (scenario.Cut) {
    flash.ArmPowerCutAfterBytes(scenario.CutAfter);
    scenario.Cut(client);
  }
  const std::uint8_t data[] = {0xA5, 0x5A, 0x01};
  std::vector<std::uint8_t> seed = {
      static_cast<std::uint8_t>((scenario.Configuration & 0xFE) | (scenario.TwoRegions ? 1 : 0)),
      3, static_cast<std::uint8_t>(sizeof data)};
  seed.insert(seed.end(), std::begin(data), std::end(data));
  const std::span<const std::uint8_t> contents = flash.Contents();
  for (std::size_t region = 0; region < (scenario.TwoRegions ? 2u : 1u); ++region) {
    AppendRegion(seed, contents.subspan(region * kRegionSize, kRegionSize));
  }
  return seed;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
    return 2;
  }
  for (const Scenario& scenario : kScenarios) {
    const std::vector<std::uint8_t> seed = Seed(scenario);
    const std::string path = std::string(argv[1]) + "/seed_" + scenario.Name;
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(seed.data()), static_cast<std::streamsize>(seed.size()));
    if (!out) {
      std::fprintf(stderr, "cannot write %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}
