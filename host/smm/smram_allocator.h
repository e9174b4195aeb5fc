// Emulated SMRAM: one contiguous, page-aligned range of host memory from which
// SmmAllocatePool and SmmAllocatePages take their blocks.
//
// Pool blocks carry a header before and a guard after the caller's bytes, so an
// overrun of a pool buffer is found when the block is freed or when a test asks.
// Fresh allocations are filled with kFreshFill and freed memory with kFreedFill:
// a driver that relies on zeroed or on freed memory sees junk, as on a platform.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#include "uefi/memory_types.h"
#include "uefi/efi_status.h"

namespace host {

inline constexpr UINT8 kFreshFill = 0xAF;
inline constexpr UINT8 kFreedFill = 0xDF;

enum class AllocationKind { Pool, Pages };

struct LiveAllocation {
  AllocationKind Kind;
  UINTN Address;  // what the caller got
  UINTN Size;     // bytes the caller asked for (pages: whole pages)
};

// A pool block whose header or tail guard no longer holds what was written.
struct PoolDamage {
  UINTN Address;  // the caller's pointer
  bool Header;    // the bytes before the buffer were overwritten
  bool Tail;      // the bytes after the buffer were overwritten
};

struct SmramUsage {
  std::size_t LivePools;
  std::size_t LivePageRanges;
  UINTN PoolBytes;      // sum of the sizes asked for by live pool allocations
  UINTN PageBytes;      // bytes of live page ranges
  UINTN ReservedBytes;  // SMRAM taken, pool headers, guards and padding included
};

struct SmramCounters {
  std::uint64_t PoolAllocations;   // successful
  std::uint64_t PoolFrees;         // successful
  std::uint64_t PageAllocations;   // successful
  std::uint64_t PageFrees;         // successful
  std::uint64_t FailedAllocations; // out of resources, injected failures included
  std::uint64_t InjectedFailures;
};

class SmramAllocator {
 public:
  // `size` is rounded up to whole pages; at least one page.
  explicit SmramAllocator(UINTN size);
  ~SmramAllocator();
  SmramAllocator(const SmramAllocator&) = delete;
  SmramAllocator& operator=(const SmramAllocator&) = delete;

  UINTN Base() const { return base_; }
  UINTN Size() const { return size_; }

  // SmmAllocatePool / SmmFreePool. Pool types EfiRuntimeServicesCode and
  // EfiRuntimeServicesData are accepted; blocks are 16-byte aligned.
  //   EFI_INVALID_PARAMETER  other pool type, null `buffer`; a free of a pointer
  //                          that is not the start of a live pool block
  //   EFI_OUT_OF_RESOURCES   no free range fits, or an injected failure
  EFI_STATUS AllocatePool(EFI_MEMORY_TYPE poolType, UINTN size, void** buffer);
  EFI_STATUS FreePool(void* buffer);

  // SmmAllocatePages / SmmFreePages. AllocateMaxAddress takes *memory as the
  // highest address the range may reach, AllocateAddress allocates at *memory.
  //   EFI_INVALID_PARAMETER  bad allocation or memory type, zero pages, null
  //                          `memory`, a free at an address that is not page-aligned
  //   EFI_OUT_OF_RESOURCES   no free range fits, or an injected failure
  //   EFI_NOT_FOUND          AllocateAddress: the range is not free; FreePages:
  //                          the range does not lie within one live page allocation
  // A free of part of a page allocation releases that part and keeps the rest.
  EFI_STATUS AllocatePages(EFI_ALLOCATE_TYPE type, EFI_MEMORY_TYPE memoryType, UINTN pages,
                           EFI_PHYSICAL_ADDRESS* memory);
  EFI_STATUS FreePages(EFI_PHYSICAL_ADDRESS memory, UINTN pages);

  // Placement of the buffer [address, address + size). A range wraps when its
  // last byte would lie beyond the top of the address space; a wrapping range
  // is never inside SMRAM, and overlaps it if either of its two pieces does.
  // An empty range overlaps nothing and is inside when `address` is in
  // [Base, Base + Size].
  bool Contains(UINTN address, UINTN size) const;
  bool Overlaps(UINTN address, UINTN size) const;
  static bool Wraps(UINTN address, UINTN size);
  bool Contains(const void* buffer, UINTN size) const { return Contains(Addr(buffer), size); }
  bool Overlaps(const void* buffer, UINTN size) const { return Overlaps(Addr(buffer), size); }

  // Accounting, so that a test can check that the driver frees what it takes.
  SmramUsage Usage() const;
  std::size_t LiveAllocationCount() const { return live_.size(); }
  UINTN BytesInUse() const;  // pool bytes asked for plus page bytes
  const SmramCounters& Counters() const { return counters_; }
  std::vector<LiveAllocation> LiveAllocations() const;  // by address

  // Fault injection, counted from the call: the n-th pool (or page) allocation
  // after it fails with EFI_OUT_OF_RESOURCES, n >= 1; with `andAllAfter` every
  // later one fails too. Only calls with valid arguments are counted.
  void FailPoolAllocation(std::uint64_t nth, bool andAllAfter = false);
  void FailPageAllocation(std::uint64_t nth, bool andAllAfter = false);
  void ClearInjectedFailures();

  // SMRAM that no allocation holds: `FillFree` sets every free byte to `value`;
  // `FirstFreeByteNotHolding` gives the address of the first free byte that no
  // longer holds `value` (a write outside every allocation), or 0.
  void FillFree(UINT8 value);
  UINTN FirstFreeByteNotHolding(UINT8 value) const;

  // Guards of live pool blocks that were overwritten, and those found damaged
  // when their block was freed.
  std::vector<PoolDamage> CheckPoolGuards() const;
  const std::vector<PoolDamage>& DamageFoundAtFree() const { return damageAtFree_; }

 private:
  struct Block {
    AllocationKind Kind;
    UINTN Start;  // first byte taken from SMRAM
    UINTN Bytes;  // bytes taken from SMRAM
    UINTN Size;   // bytes the caller asked for
  };
  struct FaultPlan {
    std::uint64_t Countdown = 0;  // 0: none pending
    bool AndAllAfter = false;
    bool Tripped = false;
  };

  static UINTN Addr(const void* p) { return reinterpret_cast<UINTN>(p); }
  static bool ShouldFail(FaultPlan& plan);

  // First-fit search for `bytes` at an `align`-aligned start whose range ends at
  // or below `limit` (an address one past the last byte allowed).
  bool FindFree(UINTN bytes, UINTN align, UINTN limit, UINTN* start) const;
  bool RangeIsFree(UINTN start, UINTN bytes) const;
  void Take(UINTN start, UINTN bytes);
  void Release(UINTN start, UINTN bytes);
  void Fill(UINTN start, UINTN bytes, UINT8 value);
  PoolDamage ExaminePool(UINTN callerAddress, const Block& block) const;
  void WritePoolGuards(UINTN callerAddress, const Block& block, UINT32 poolType);

  std::byte* memory_;
  UINTN base_;
  UINTN size_;
  std::map<UINTN, UINTN> free_;   // start -> length, coalesced
  std::map<UINTN, Block> live_;   // caller address -> block
  SmramCounters counters_{};
  FaultPlan poolFault_;
  FaultPlan pageFault_;
  std::vector<PoolDamage> damageAtFree_;
};

}  // namespace host
