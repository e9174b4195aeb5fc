// libFuzzer target: communication requests of any bytes and sizes, delivered to
// VariableSmiHandler through the emulated SMM core on a machine booted afresh
// for every input through the driver's entry point (host::BootedMachine over
// an erased flash part: the hand-off block, the firmware volume with the
// build-time defaults, the non-SMM side).
//
// An input is one configuration byte, then requests, each a 3-byte prefix
// (flags, then the block length, little-endian u16) followed by the block:
//   configuration bit 0  SMM ready-to-lock is reached before the requests
//   configuration bit 1  the runtime access check is switched off through the
//                        switch the driver publishes
//   configuration bit 2  the n-th pool allocation fails (n = configuration >> 4)
//   configuration bit 3  the boot asks for the manufacturing defaults, placed
//                        ahead of the main store, and for the defaults applied
//   request flags 0..2   bytes before the block's 8-byte boundary (the lead)
//   request flag  3      the first block byte picks a function code (byte % 8)
//                        that replaces the first 8 bytes; the rest follows it
//   request flag  4      the size given is short of the buffer by (flags >> 5)
//
// After every request the handler must have given back each pool copy, no
// pool guard may be damaged, and no byte of SMRAM outside every allocation may
// have changed; after the last one every store must walk cleanly, every
// variable must still be readable and the flash must have seen no misuse.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "base/little_endian.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/store_image_readers.h"
#include "host/boot/booted_machine.h"
#include "host/flash/nor_flash.h"
#include "host/smm/smm_platform.h"
#include "maintenance/nvram_hand_off.h"
#include "variable_smm/variable_smi_handler.h"
#include "store/nvram_guids.h"
#include "store/state_block.h"

namespace {

// Small regions and SMRAM keep a boot, and the scan of free SMRAM after every
// request, cheap: most of a boot is filling fresh SMRAM. Start-up takes about
// 420 KiB of it for these regions (the scratch pool, 3 x 0x10000; the main
// image; the volatile store, 0x10000; the lock-list pool, 0x18000), which
// leaves room for the pool copy of the largest request.
constexpr UINT64 kRegionSize = 0x10000;
constexpr UINTN kSmramSize = UINTN{1} << 20;

class Reader {
 public:
  Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool Take(std::size_t count, const std::uint8_t** bytes) {
    if (size_ - at_ < count) return false;
    *bytes = data_ + at_;
    at_ += count;
    return true;
  }
  std::size_t Left() const { return size_ - at_; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

host::BootOptions MachineOptions(std::uint8_t configuration) {
  host::BootOptions options;
  options.RegionSize = kRegionSize;
  options.SmramSize = kSmramSize;
  if ((configuration & 0x08) != 0) {
    options.ModeFlags = NVRAM_MODE_MFG_DEFAULTS | NVRAM_MODE_DEFAULTS_FIRST |
                        NVRAM_MODE_APPLY_DEFAULTS;
  }
  return options;
}

// Turns the runtime access check off the way other SMM code does: through the
// switch start-up published in the SMM configuration table.
void SwitchRuntimeAccessCheckOff(host::SmmPlatform& platform) {
  const std::optional<void*> entry = platform.SmmConfiguration().Find(RuntimeAccessControlGuid);
  FUZZ_CHECK(entry.has_value());
  using Switch = EFI_STATUS(EFIAPI*)(BOOLEAN);
  const Switch toggle = *static_cast<Switch*>(*entry);
  FUZZ_CHECK(toggle(1) == EFI_SUCCESS);
}

void Deliver(host::SmmPlatform& platform, std::uint8_t flags, const std::uint8_t* block,
             std::size_t length) {
  const std::size_t lead = flags & 7;
  std::vector<std::uint8_t> bytes(block, block + length);
  if ((flags & 0x08) != 0 && !bytes.empty()) {
    const UINT64 function = SMI_GET_VARIABLE + (bytes[0] % 8);
    bytes.erase(bytes.begin());
    bytes.insert(bytes.begin(), 8, 0);
    std::memcpy(bytes.data(), &function, 8);
  }
  // An exactly sized heap buffer whose block starts at an 8-byte boundary, so
  // that the sanitizers report any access beyond it.
  const std::size_t total = lead + bytes.size();
  auto storage = std::make_unique<std::uint8_t[]>(total + 8);
  const UINTN boundary = (reinterpret_cast<UINTN>(storage.get()) + lead + 7) & ~UINTN{7};
  auto* start = reinterpret_cast<std::uint8_t*>(boundary - lead);
  std::memset(start, 0xA7, lead);
  if (!bytes.empty()) std::memcpy(start + lead, bytes.data(), bytes.size());
  const std::size_t shortBy = (flags & 0x10) != 0 ? (flags >> 5) : 0;
  const UINTN size = total >= shortBy ? total - shortBy : 0;

  const std::size_t poolsBefore = platform.Smram().Usage().LivePools;
  const EFI_STATUS status = platform.Communicate(VendorNvramGuid, start, size);
  FUZZ_CHECK(status == EFI_SUCCESS);
  for (std::size_t i = 0; i < lead; ++i) FUZZ_CHECK(start[i] == 0xA7);
  // Fewer than 8 bytes from the boundary on: no answer at all.
  if (size < lead + 8) {
    FUZZ_CHECK(bytes.empty() || std::memcmp(start + lead, bytes.data(), bytes.size()) == 0);
  }
  FUZZ_CHECK(platform.Smram().Usage().LivePools == poolsBefore);
  FUZZ_CHECK(platform.Smram().CheckPoolGuards().empty());
  FUZZ_CHECK(platform.Smram().DamageFoundAtFree().empty());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::uint8_t configuration = data[0];
  host::NorFlash flash(2 * kRegionSize);
  host::BootedMachine machine(flash, MachineOptions(configuration));
  FUZZ_CHECK(machine.Boot() == EFI_SUCCESS);
  host::SmmPlatform& platform = machine.Platform();
  if ((configuration & 0x01) != 0) platform.SignalSmmReadyToLock();
  if ((configuration & 0x02) != 0) SwitchRuntimeAccessCheckOff(platform);
  // Free SMRAM holds the allocator's fill for freed memory from here on: a byte
  // that changes outside every allocation is a stray write.
  platform.Smram().FillFree(host::kFreedFill);
  if ((configuration & 0x04) != 0) platform.Smram().FailPoolAllocation((configuration >> 4) + 1u);

  Reader reader(data + 1, size - 1);
  const std::uint8_t* prefix = nullptr;
  for (int requests = 0; requests < 64 && reader.Take(3, &prefix); ++requests) {
    std::size_t length = ReadLe16(prefix + 1);
    if (length > reader.Left()) length = reader.Left();
    const std::uint8_t* block = nullptr;
    FUZZ_CHECK(reader.Take(length, &block));
    Deliver(platform, prefix[0], block, length);
    FUZZ_CHECK(platform.Smram().FirstFreeByteNotHolding(host::kFreedFill) == 0);
  }
  platform.Smram().ClearInjectedFailures();

  for (UINT32 i = 0; i < gStateBlock.StoreCount; ++i) nvfuzz::WalkStore(gStateBlock.StoreList[i]);
  const std::vector<nvfuzz::VariableName> names = nvfuzz::WalkAllNames();
  nvfuzz::ReadEveryName(names);
  FUZZ_CHECK(gStateBlock.ScratchSlotsTaken == 0);
  FUZZ_CHECK(flash.Violations().empty());
  return 0;
}
