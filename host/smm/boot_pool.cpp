/*
 * Hands out aligned host heap blocks and records each in one of two maps keyed by start address,
 * one for pool blocks and one for page ranges. The free functions accept only what their own map
 * holds, so a pool block cannot be returned as pages, nor a block be freed twice while its address
 * is unused. Holds searches the same maps, and the counters change only on success.
 */
#include "host/smm/boot_pool.h"

#include <cstring>
#include <limits>
#include <new>

#include "host/smm/smram_allocator.h"

namespace host {
namespace {

// Types from 0x70000000 up belong to the OEM and the OS loader and are valid.
constexpr UINT32 kFirstOemMemoryType = 0x70000000;

// Conventional memory is refused for pages but accepted for pool; the OEM range passes for both.
bool IsAllocatableType(EFI_MEMORY_TYPE type, bool forPages) {
  const UINT32 value = type;
  if (value >= kFirstOemMemoryType) return true;
  if (value >= EfiMaxMemoryType || type == EfiPersistentMemory) return false;
  return !(forPages && type == EfiConventionalMemory);
}

// Pool blocks are taken with a 16-byte alignment, above the 8 bytes promised.
constexpr std::align_val_t kPoolAlignment{16};
constexpr std::align_val_t kPageAlignment{EFI_PAGE_SIZE};

}  // namespace

// Blocks released here are not filled and not counted as frees. Each map needs the alignment its
// blocks were allocated with.
BootPool::~BootPool() {
  for (const auto& [address, size] : pools_) {
    ::operator delete(reinterpret_cast<void*>(address), kPoolAlignment);
  }
  for (const auto& [address, pages] : pages_) {
    ::operator delete(reinterpret_cast<void*>(address), kPageAlignment);
  }
}

EFI_STATUS BootPool::AllocatePool(EFI_MEMORY_TYPE poolType, UINTN size, void** buffer) {
  if (buffer == nullptr || !IsAllocatableType(poolType, false)) return EFI_INVALID_PARAMETER;
  // A zero-sized request still gets a distinct block that FreePool accepts.
  void* block = ::operator new(size == 0 ? 1 : size, kPoolAlignment, std::nothrow);
  if (block == nullptr) return EFI_OUT_OF_RESOURCES;
  // Fills and records the size asked for, so a zero-sized block is recorded with 0 bytes although
  // one byte was allocated.
  std::memset(block, kFreshFill, size);
  pools_.emplace(reinterpret_cast<UINTN>(block), size);
  ++counters_.PoolAllocations;
  *buffer = block;
  return EFI_SUCCESS;
}

EFI_STATUS BootPool::FreePool(void* buffer) {
  auto it = pools_.find(reinterpret_cast<UINTN>(buffer));
  if (buffer == nullptr || it == pools_.end()) return EFI_INVALID_PARAMETER;
  // The fill length comes from the map entry, so the entry is erased last.
  std::memset(buffer, kFreedFill, it->second);
  ::operator delete(buffer, kPoolAlignment);
  pools_.erase(it);
  ++counters_.PoolFrees;
  return EFI_SUCCESS;
}

EFI_STATUS BootPool::AllocatePages(EFI_ALLOCATE_TYPE type, EFI_MEMORY_TYPE memoryType, UINTN pages,
                                   EFI_PHYSICAL_ADDRESS* memory) {
  if (memory == nullptr || pages == 0 || type >= MaxAllocateType ||
      !IsAllocatableType(memoryType, true)) {
    return EFI_INVALID_PARAMETER;
  }
  if (type == AllocateAddress) return EFI_NOT_FOUND;
  // Keeps the multiplication below from wrapping to a small block.
  if (pages > std::numeric_limits<UINTN>::max() / EFI_PAGE_SIZE) return EFI_OUT_OF_RESOURCES;
  const UINTN bytes = pages * EFI_PAGE_SIZE;
  void* block = ::operator new(bytes, kPageAlignment, std::nothrow);
  if (block == nullptr) return EFI_OUT_OF_RESOURCES;
  const UINTN start = reinterpret_cast<UINTN>(block);
  // The limit is inclusive: two pages at 0x5000 end at 0x6FFF, so a limit of 0x6FFF passes and
  // 0x6FFE fails.
  if (type == AllocateMaxAddress && start + (bytes - 1) > *memory) {
    ::operator delete(block, kPageAlignment);
    return EFI_NOT_FOUND;
  }
  std::memset(block, kFreshFill, bytes);
  pages_.emplace(start, pages);
  ++counters_.PageAllocations;
  *memory = start;
  return EFI_SUCCESS;
}

EFI_STATUS BootPool::FreePages(EFI_PHYSICAL_ADDRESS memory, UINTN pages) {
  if (memory % EFI_PAGE_SIZE != 0) return EFI_INVALID_PARAMETER;
  auto it = pages_.find(static_cast<UINTN>(memory));
  if (it == pages_.end() || it->second != pages) return EFI_NOT_FOUND;
  void* block = reinterpret_cast<void*>(it->first);
  std::memset(block, kFreedFill, pages * EFI_PAGE_SIZE);
  ::operator delete(block, kPageAlignment);
  pages_.erase(it);
  ++counters_.PageFrees;
  return EFI_SUCCESS;
}

bool BootPool::Holds(const void* address, UINTN size) const {
  const UINTN start = reinterpret_cast<UINTN>(address);
  auto within = [&](const std::map<UINTN, UINTN>& blocks, UINTN unit) {
    // The only candidate is the last block starting at or before the address, the one just ahead
    // of upper_bound.
    auto it = blocks.upper_bound(start);
    if (it == blocks.begin()) return false;
    --it;
    const UINTN offset = start - it->first;
    const UINTN length = it->second * unit;
    // Comparing with the remaining length avoids overflow in address + size. An empty range right
    // at a block's end counts as held.
    return offset <= length && size <= length - offset;
  };
  return within(pools_, 1) || within(pages_, EFI_PAGE_SIZE);
}

}  // namespace host
