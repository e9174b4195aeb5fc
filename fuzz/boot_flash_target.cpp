// libFuzzer target: the flash contents the driver finds at power-on. The input
// becomes the NVRAM region (or both regions) of the flash part; the machine
// boots through the driver's entry point (region choice, repair and recovery
// in Load, the defaults rebuild, the store list), then takes one SetVariable
// and is powered on again on what flash holds.
//
// An input is a 3-byte head, the data of the write, then each region's image:
//   byte 0 bit 0      two regions (else one)
//   byte 0 bits 1..3  the variable written: kWrittenVariables, or (6, 7) the
//                     variable served at position byte 1
//   byte 0 bits 4..7  the attributes of the write (kWriteAttributes)
//   byte 2            the length of the data (cut to what is left)
//   per region        a u16 count of bytes for the region's start, a u16 count
//                     for its end (where the GUID table lies), then those bytes
// Each region is erased flash overlaid with its bytes; what an input leaves
// out (or cuts short) stays erased.
//
// Checked: a boot that succeeds leaves every store walking cleanly and every
// name readable; the write changes no variable but the one written (which
// reads as written when the write succeeded, as before when it failed) and the
// mode variables the driver keeps, and loses none unless its reclaim reported
// dropping variables; after the reboot every non-volatile variable reads the
// same; flash never saw misuse.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <vector>

#include "base/little_endian.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_machine.h"
#include "fuzz/served_variables.h"
#include "fuzz/store_image_readers.h"
#include "host/boot/booted_machine.h"
#include "host/boot/variable_client.h"
#include "host/flash/flash_violation.h"
#include "host/flash/nor_flash.h"
#include "maintenance/status_codes.h"
#include "store/nvram_guids.h"
#include "store/state_block.h"
#include "store/variable_lookup.h"
#include "uefi/guids.h"
#include "uefi/status_code.h"
#include "uefi/variable_attributes.h"

namespace {

// Small regions keep a whole region within an input and bring reclaims soon.
constexpr UINT64 kRegionSize = 0x4000;
constexpr std::size_t kHeadSize = 3;
constexpr EFI_GUID kFuzzGuid = MakeGuid("5C3B8E0A-7D14-4F62-9A0B-6E21D4C8F317");


struct NamedVariable {
  const char16_t* Name;
  EFI_GUID Guid;
};

// Variables a fresh store does not hold, and two the global-variable rules
// govern; positions 6 and 7 pick a served variable instead.
constexpr NamedVariable kWrittenVariables[6] = {
    {u"FuzzValue", kFuzzGuid},
    {u"FuzzVolatile", kFuzzGuid},
    {u"AVariableWithAMuchLongerNameThanMostOthersHave", kFuzzGuid},
    {u"BootOrder", EFI_GLOBAL_VARIABLE},
    {u"Boot0001", EFI_GLOBAL_VARIABLE},
    {u"Lang", EFI_GLOBAL_VARIABLE},
};

constexpr UINT32 NV = EFI_VARIABLE_NON_VOLATILE;
constexpr UINT32 BS = EFI_VARIABLE_BOOTSERVICE_ACCESS;
constexpr UINT32 RT = EFI_VARIABLE_RUNTIME_ACCESS;
constexpr UINT32 AW = EFI_VARIABLE_APPEND_WRITE;
constexpr UINT32 kWriteAttributes[16] = {
    NV | BS | RT, BS | RT,      NV | BS,      BS,
    NV | BS | RT | AW, BS | RT | AW, NV | BS | AW, 0,
    NV,          NV | BS | RT, NV | BS | RT, NV | BS | RT | EFI_VARIABLE_HARDWARE_ERROR_RECORD,
    NV | BS | RT | EFI_VARIABLE_TIME_BASED_AUTHENTICATED_WRITE_ACCESS, RT, NV | BS | RT | AW, 0,
};

bool IsDefaultsImage(const nvfuzz::ServedKey& key) {
  return key == nvfuzz::KeyOf(u"StdDefaults", DefaultsVariableGuid) ||
         key == nvfuzz::KeyOf(u"MfgDefaults", DefaultsVariableGuid);
}

// What a defaults store holds for the variable: the value a read falls back
// on once the store's own copy is deleted.
std::optional<nvfuzz::ByteVector> DefaultValue(const std::u16string& name, const EFI_GUID& guid) {
  for (UINT32 i = 0; i < gStateBlock.StoreCount; ++i) {
    const VariableStore* store = &gStateBlock.StoreList[i];
    if ((store->Flags & STORE_DEFAULTS) == 0) continue;
    UINTN size = 0;
    NvarRecord* head = nullptr;
    if (GetVariableFromStore(name.c_str(), &guid, nullptr, &size, nullptr, store, &head) ==
        EFI_NOT_FOUND) {
      continue;
    }
    nvfuzz::ByteVector value(size);
    if (GetVariableFromStore(name.c_str(), &guid, nullptr, &size, value.data(), store, &head) !=
        EFI_SUCCESS) {
      return std::nullopt;
    }
    value.resize(size);
    return value;
  }
  return std::nullopt;
}

void CheckNoViolation(const host::NorFlash& flash) {
  if (!flash.Violations().empty()) std::fputs(host::DescribeViolations(flash.Violations()).c_str(), stderr);
  FUZZ_CHECK(flash.Violations().empty());
}

void CheckStores(const host::NorFlash& flash) {
  for (UINT32 i = 0; i < gStateBlock.StoreCount; ++i) nvfuzz::WalkStore(gStateBlock.StoreList[i]);
  nvfuzz::ReadEveryName(nvfuzz::WalkAllNames());
  FUZZ_CHECK(gStateBlock.ScratchSlotsTaken == 0);
  CheckNoViolation(flash);
}

struct Write {
  nvfuzz::ServedKey Key;
  std::u16string Name;
  EFI_GUID Guid;
  UINT32 Attributes;
  std::span<const std::uint8_t> Data;
};

// The written variable after the write, from what it held before.
void CheckWritten(const Write& write, EFI_STATUS status, const nvfuzz::ServedVariables& before,
                  const nvfuzz::ServedVariables& after) {
  const auto old = before.find(write.Key);
  const auto now = after.find(write.Key);
  if (EFI_ERROR(status)) {
    FUZZ_CHECK((old == before.end()) == (now == after.end()));
    FUZZ_CHECK(old == before.end() || old->second == now->second);
    return;
  }
  const UINT32 attributes = write.Attributes;
  const bool append = (attributes & AW) != 0;
  const bool remove = (attributes & BS) == 0 || (!append && write.Data.empty());
  if (remove) {
    // Gone, or read from a defaults store behind the deleted copy.
    if (now == after.end()) return;
    const std::optional<nvfuzz::ByteVector> fallback = DefaultValue(write.Name, write.Guid);
    FUZZ_CHECK(fallback.has_value() && *fallback == now->second.Data);
    return;
  }
  FUZZ_CHECK(now != after.end());
  nvfuzz::ByteVector expected;
  if (append && old != before.end()) expected = old->second.Data;
  expected.insert(expected.end(), write.Data.begin(), write.Data.end());
  FUZZ_CHECK(now->second.Data == expected);
}

// Every other variable is unchanged; with a reported drop, some may be gone.
void CheckOthers(const nvfuzz::ServedKey& written, bool dropped,
                 const nvfuzz::ServedVariables& before, const nvfuzz::ServedVariables& after) {
  for (const auto& [key, value] : before) {
    if (key == written || nvfuzz::IsModeVariable(key)) continue;
    const auto now = after.find(key);
    if (now == after.end()) {
      FUZZ_CHECK(dropped);
      continue;
    }
    FUZZ_CHECK(now->second == value);
  }
  for (const auto& [key, value] : after) {
    FUZZ_CHECK(key == written || nvfuzz::IsModeVariable(key) || before.count(key) != 0);
  }
}

// After a power cycle every non-volatile variable is still there with its
// value; a rebuild from the defaults at that boot keeps each readable.
void CheckAfterReboot(bool rebuilt, const nvfuzz::ServedVariables& before,
                      const nvfuzz::ServedVariables& after) {
  for (const auto& [key, value] : before) {
    if ((value.Attributes & NV) == 0) continue;
    const auto now = after.find(key);
    FUZZ_CHECK(now != after.end());
    FUZZ_CHECK(rebuilt || IsDefaultsImage(key) || now->second == value);
  }
  for (const auto& [key, value] : after) {
    if ((value.Attributes & NV) == 0) continue;
    FUZZ_CHECK(rebuilt || before.count(key) != 0);
  }
}

std::optional<Write> ChooseWrite(const std::uint8_t* head, std::span<const std::uint8_t> data,
                                 const nvfuzz::ServedVariables& served) {
  const unsigned pick = (head[0] >> 1) & 7;
  Write write{{}, {}, {}, kWriteAttributes[head[0] >> 4], data};
  if (pick < std::size(kWrittenVariables)) {
    write.Name = kWrittenVariables[pick].Name;
    write.Guid = kWrittenVariables[pick].Guid;
  } else {
    if (served.empty()) return std::nullopt;
    auto at = served.begin();
    std::advance(at, head[1] % served.size());
    // A defaults image changes what every variable with a default reads.
    if (IsDefaultsImage(at->first)) return std::nullopt;
    write.Name = at->first.first;
    std::copy_n(at->first.second.data(), sizeof write.Guid, reinterpret_cast<char*>(&write.Guid));
  }
  write.Key = nvfuzz::KeyOf(write.Name, write.Guid);
  return write;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < kHeadSize) return 0;
  const std::uint8_t* head = data;
  std::span<const std::uint8_t> rest(data + kHeadSize, size - kHeadSize);
  const std::span<const std::uint8_t> payload = rest.first(std::min<std::size_t>(head[2], rest.size()));
  rest = rest.subspan(payload.size());

  const bool twoRegions = (head[0] & 1) != 0;
  host::NorFlash flash((twoRegions ? 2 : 1) * kRegionSize);
  for (UINT64 region = 0; region < (twoRegions ? 2u : 1u) && rest.size() >= 4; ++region) {
    const std::size_t startCount = std::min<std::size_t>(ReadLe16(rest.data()), kRegionSize);
    const std::size_t endCount = std::min<std::size_t>(ReadLe16(rest.data() + 2), kRegionSize);
    rest = rest.subspan(4);
    const auto start = rest.first(std::min(startCount, rest.size()));
    rest = rest.subspan(start.size());
    const auto end = rest.first(std::min(endCount, rest.size()));
    rest = rest.subspan(end.size());
    const UINT64 base = flash.Base() + region * kRegionSize;
    if (!start.empty()) flash.OverwriteFromOutside(base, start);
    if (!end.empty()) flash.OverwriteFromOutside(base + kRegionSize - end.size(), end);
  }

  host::BootedMachine machine(flash, nvfuzz::SmallMachine(kRegionSize, twoRegions));
  if (EFI_ERROR(machine.Boot())) {
    // Start-up refuses some images (a volume length that is not the region
    // size, a device error); it must not have misused the flash doing so.
    CheckNoViolation(flash);
    return 0;
  }
  CheckStores(flash);
  host::VariableClient client(machine);
  const nvfuzz::ServedVariables booted = nvfuzz::ReadReadableVariables(client);

  const std::optional<Write> write = ChooseWrite(head, payload, booted);
  if (!write) return 0;
  machine.Platform().StatusCodes().Clear();
  const EFI_STATUS status = client.Set(write->Name, write->Guid, write->Attributes,
                                       nvfuzz::ByteVector(payload.begin(), payload.end()));
  FUZZ_CHECK(status != EFI_NOT_STARTED);
  const bool dropped =
      machine.Platform().StatusCodes().Count(NVRAM_RECLAIM_DROPPED_TYPE, NVRAM_RECLAIM_DROPPED) != 0;
  const nvfuzz::ServedVariables written = nvfuzz::ReadReadableVariables(client);
  CheckWritten(*write, status, booted, written);
  CheckOthers(write->Key, dropped, booted, written);
  CheckStores(flash);

  // The driver left the flash in a state it accepts at the next power-on.
  FUZZ_CHECK(machine.Boot() == EFI_SUCCESS);
  const bool rebuilt =
      machine.Platform().StatusCodes().Count(EFI_PROGRESS_CODE, NVRAM_DEFAULTS_REBUILD_PROGRESS) != 0;
  CheckStores(flash);
  CheckAfterReboot(rebuilt, written, nvfuzz::ReadReadableVariables(client));
  return 0;
}
