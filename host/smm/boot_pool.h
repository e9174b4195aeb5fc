// Boot-services memory: the pool and pages that AllocatePool/FreePool and
// AllocatePages/FreePages of the EFI_BOOT_SERVICES table hand out. The blocks
// are ordinary host heap memory, so they never lie inside the emulated SMRAM,
// as memory handed out outside SMM never does on a platform.
//
// Fresh blocks are filled with kFreshFill and freed ones with kFreedFill before
// they go back to the heap, so a caller that relies on zeroed memory sees junk.
// Every block still live when the pool is destroyed is released with it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>

#include "uefi/efi_status.h"
#include "uefi/memory_types.h"

namespace host {

struct BootPoolCounters {
  std::uint64_t PoolAllocations;  // successful
  std::uint64_t PoolFrees;        // successful
  std::uint64_t PageAllocations;  // successful
  std::uint64_t PageFrees;        // successful
};

class BootPool {
 public:
  BootPool() = default;
  ~BootPool();
  BootPool(const BootPool&) = delete;
  BootPool& operator=(const BootPool&) = delete;

  // AllocatePool: at least 8-byte aligned; a size of 0 gives a valid block.
  //   EFI_INVALID_PARAMETER  null `buffer`; a pool type above EfiMaxMemoryType
  //                          and below the OEM range, or EfiPersistentMemory
  //   EFI_OUT_OF_RESOURCES   the host heap has no room
  [[nodiscard]] EFI_STATUS AllocatePool(EFI_MEMORY_TYPE poolType, UINTN size, void** buffer);

  // FreePool.
  //   EFI_INVALID_PARAMETER  `buffer` is not the start of a live pool block
  [[nodiscard]] EFI_STATUS FreePool(void* buffer);

  // AllocatePages: page-aligned. AllocateMaxAddress takes *memory as the highest
  // address the range may reach. AllocateAddress cannot be honoured in host
  // memory and always fails.
  //   EFI_INVALID_PARAMETER  null `memory`, zero pages, an allocation type out of
  //                          range; a memory type above EfiMaxMemoryType and below
  //                          the OEM range, EfiConventionalMemory or EfiPersistentMemory
  //   EFI_OUT_OF_RESOURCES   the host heap has no room
  //   EFI_NOT_FOUND          AllocateAddress, or AllocateMaxAddress below the range found
  [[nodiscard]] EFI_STATUS AllocatePages(EFI_ALLOCATE_TYPE type, EFI_MEMORY_TYPE memoryType,
                                         UINTN pages, EFI_PHYSICAL_ADDRESS* memory);

  // FreePages of a whole range as AllocatePages gave it (no partial frees).
  //   EFI_INVALID_PARAMETER  `memory` is not page-aligned
  //   EFI_NOT_FOUND          no live page range starts at `memory` with `pages` pages
  [[nodiscard]] EFI_STATUS FreePages(EFI_PHYSICAL_ADDRESS memory, UINTN pages);

  // Accounting, so that a test can check that a caller gave back what it took.
  std::size_t LivePoolCount() const { return pools_.size(); }
  std::size_t LivePageRangeCount() const { return pages_.size(); }
  const BootPoolCounters& Counters() const { return counters_; }
  // Whether [address, address + size) lies within one live pool block or page range.
  bool Holds(const void* address, UINTN size) const;

 private:
  std::map<UINTN, UINTN> pools_;  // caller address -> bytes asked for
  std::map<UINTN, UINTN> pages_;  // start -> pages
  BootPoolCounters counters_{};
};

}  // namespace host
