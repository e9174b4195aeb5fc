/*
 * Hands out blocks from one page-aligned host buffer and tracks it in two maps: free_ holds the
 * coalesced free ranges, live_ holds blocks under the address their caller got. An allocation
 * searches free_, consults its fault plan, cuts the range out with Take, fills it and records it
 * in live_. A free looks the block up, drops it from live_, fills it and returns it through
 * Release. Addresses are real host addresses, and pool and page blocks share the same range.
 */
#include "host/smm/smram_allocator.h"

#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>

namespace host {
namespace {

constexpr UINTN kMaxAddress = std::numeric_limits<UINTN>::max();
constexpr UINTN kPoolAlignment = 16;
constexpr UINT32 kPoolHeaderSignature = 0x50484452;  // "RDHP"
// A multiple of kPoolAlignment, so a 16-byte aligned block start gives a caller address that is
// aligned too.
constexpr UINTN kPoolHeaderSize = 16;
constexpr UINT64 kPoolTailGuard = 0x4C49415444524147;  // "GARDTAIL"
constexpr UINTN kPoolTailSize = sizeof(kPoolTailGuard);

struct PoolHeader {
  UINT32 Signature;
  UINT32 PoolType;
  UINT64 Size;
};
static_assert(sizeof(PoolHeader) == kPoolHeaderSize);

// `align` must be a power of two: AlignUp(13, 16) is 28 with the low four bits cleared, 16. A
// value near the top of the range wraps to a small result.
constexpr UINTN AlignUp(UINTN value, UINTN align) { return (value + align - 1) & ~(align - 1); }

bool IsSmmMemoryType(EFI_MEMORY_TYPE type) {
  return type == EfiRuntimeServicesCode || type == EfiRuntimeServicesData;
}

}  // namespace

SmramAllocator::SmramAllocator(UINTN size) {
  size_ = AlignUp(size == 0 ? EFI_PAGE_SIZE : size, EFI_PAGE_SIZE);
  // Rounding a size in the last partial page of the address space wraps to 0, which this
  // comparison catches.
  if (size_ < size) throw std::invalid_argument("SMRAM size too large");
  memory_ = static_cast<std::byte*>(::operator new(size_, std::align_val_t{EFI_PAGE_SIZE}));
  base_ = reinterpret_cast<UINTN>(memory_);
  free_.emplace(base_, size_);
}

SmramAllocator::~SmramAllocator() { ::operator delete(memory_, std::align_val_t{EFI_PAGE_SIZE}); }

// Uses up one count per call. With Countdown 3 two calls pass and the third fails; Countdown then
// rests at 0, which means nothing is pending, unless AndAllAfter has set Tripped.
bool SmramAllocator::ShouldFail(FaultPlan& plan) {
  if (plan.Tripped) return true;
  if (plan.Countdown == 0 || --plan.Countdown != 0) return false;
  plan.Tripped = plan.AndAllAfter;
  return true;
}

void SmramAllocator::FailPoolAllocation(std::uint64_t nth, bool andAllAfter) {
  poolFault_ = FaultPlan{nth, andAllAfter, false};
}

void SmramAllocator::FailPageAllocation(std::uint64_t nth, bool andAllAfter) {
  pageFault_ = FaultPlan{nth, andAllAfter, false};
}

void SmramAllocator::ClearInjectedFailures() {
  poolFault_ = {};
  pageFault_ = {};
}

bool SmramAllocator::FindFree(UINTN bytes, UINTN align, UINTN limit, UINTN* start) const {
  for (const auto& [rangeStart, rangeLength] : free_) {
    UINTN candidate = AlignUp(rangeStart, align);
    UINTN rangeEnd = rangeStart + rangeLength;
    // The first test also keeps the subtraction from wrapping when alignment moves the candidate
    // past the end of a short range.
    if (candidate >= rangeEnd || rangeEnd - candidate < bytes) continue;
    if (candidate > limit || limit - candidate < bytes) return false;  // ranges are in address order
    *start = candidate;
    return true;
  }
  return false;
}

// Looks only at the last range starting at or below `start`. That is enough because free_ is
// coalesced: a free span is never split over two adjacent entries.
bool SmramAllocator::RangeIsFree(UINTN start, UINTN bytes) const {
  auto it = free_.upper_bound(start);
  if (it == free_.begin()) return false;
  --it;
  return start - it->first <= it->second && bytes <= it->second - (start - it->first);
}

// The span must lie within one free range, as FindFree or RangeIsFree has established. What
// remains before and after it goes back as up to two entries.
void SmramAllocator::Take(UINTN start, UINTN bytes) {
  auto it = std::prev(free_.upper_bound(start));
  UINTN rangeStart = it->first;
  UINTN rangeEnd = it->first + it->second;
  free_.erase(it);
  if (start > rangeStart) free_.emplace(rangeStart, start - rangeStart);
  if (start + bytes < rangeEnd) free_.emplace(start + bytes, rangeEnd - (start + bytes));
}

// Merges with the neighbours on both sides to keep free_ coalesced. With 0x1000 and 0x3000 free
// for 0x1000 bytes each, releasing 0x1000 bytes at 0x2000 leaves one range at 0x1000 of length
// 0x3000.
void SmramAllocator::Release(UINTN start, UINTN bytes) {
  UINTN end = start + bytes;
  auto next = free_.lower_bound(start);
  if (next != free_.end() && next->first == end) {
    end += next->second;
    next = free_.erase(next);
  }
  if (next != free_.begin()) {
    auto previous = std::prev(next);
    if (previous->first + previous->second == start) {
      start = previous->first;
      free_.erase(previous);
    }
  }
  free_.emplace(start, end - start);
}

void SmramAllocator::FillFree(UINT8 value) {
  for (const auto& [start, length] : free_) Fill(start, length, value);
}

// Meaningful after FillFree with the same value. Memory freed in between holds kFreedFill, so it
// is reported unless `value` equals that. A result of 0 is unambiguous, as the buffer never starts
// at address 0.
UINTN SmramAllocator::FirstFreeByteNotHolding(UINT8 value) const {
  constexpr UINTN kChunk = 4096;
  UINT8 expected[kChunk];
  std::memset(expected, value, kChunk);
  for (const auto& [start, length] : free_) {
    const auto* bytes = reinterpret_cast<const UINT8*>(start);
    for (UINTN at = 0; at < length; at += kChunk) {
      const UINTN count = length - at < kChunk ? length - at : kChunk;
      // Compares whole chunks first and scans byte by byte only in a chunk that differs.
      if (std::memcmp(bytes + at, expected, count) == 0) continue;
      for (UINTN i = 0; i < count; ++i) {
        if (bytes[at + i] != value) return start + at + i;
      }
    }
  }
  return 0;
}

void SmramAllocator::Fill(UINTN start, UINTN bytes, UINT8 value) {
  std::memset(memory_ + (start - base_), value, bytes);
}

void SmramAllocator::WritePoolGuards(UINTN callerAddress, const Block& block, UINT32 poolType) {
  PoolHeader header{kPoolHeaderSignature, poolType, block.Size};
  std::memcpy(memory_ + (block.Start - base_), &header, sizeof header);
  // The guard directly follows the requested bytes, before any padding, so an overrun by one byte
  // hits it. Its address may be unaligned, hence memcpy.
  std::memcpy(memory_ + (callerAddress + block.Size - base_), &kPoolTailGuard, kPoolTailSize);
}

// Finds the tail from the size kept in live_, not the one in the header, so an overwritten header
// cannot misplace the check.
PoolDamage SmramAllocator::ExaminePool(UINTN callerAddress, const Block& block) const {
  PoolHeader header{};
  std::memcpy(&header, memory_ + (block.Start - base_), sizeof header);
  UINT64 tail = 0;
  std::memcpy(&tail, memory_ + (callerAddress + block.Size - base_), kPoolTailSize);
  return PoolDamage{callerAddress,
                    header.Signature != kPoolHeaderSignature || header.Size != block.Size,
                    tail != kPoolTailGuard};
}

EFI_STATUS SmramAllocator::AllocatePool(EFI_MEMORY_TYPE poolType, UINTN size, void** buffer) {
  if (!IsSmmMemoryType(poolType) || buffer == nullptr) return EFI_INVALID_PARAMETER;
  UINTN start = 0;
  // Bounding `size` first keeps the sums below from wrapping. A 5-byte request takes 16 +
  // AlignUp(13, 16) = 32 bytes; a request for 0 bytes also takes 32.
  bool fits = size <= size_ &&
              FindFree(kPoolHeaderSize + AlignUp(size + kPoolTailSize, kPoolAlignment),
                       kPoolAlignment, kMaxAddress, &start);
  // Asked even when nothing fits, so a request that fails by itself still uses up a count.
  if (ShouldFail(poolFault_)) {
    ++counters_.InjectedFailures;
    fits = false;
  }
  if (!fits) {
    ++counters_.FailedAllocations;
    return EFI_OUT_OF_RESOURCES;
  }
  Block block{AllocationKind::Pool, start,
              kPoolHeaderSize + AlignUp(size + kPoolTailSize, kPoolAlignment), size};
  Take(block.Start, block.Bytes);
  UINTN callerAddress = start + kPoolHeaderSize;
  // The fill covers the header and tail areas too, so the guards must be written after it.
  Fill(block.Start, block.Bytes, kFreshFill);
  WritePoolGuards(callerAddress, block, poolType);
  live_.emplace(callerAddress, block);
  ++counters_.PoolAllocations;
  *buffer = reinterpret_cast<void*>(callerAddress);
  return EFI_SUCCESS;
}

EFI_STATUS SmramAllocator::FreePool(void* buffer) {
  auto it = live_.find(Addr(buffer));
  if (buffer == nullptr || it == live_.end() || it->second.Kind != AllocationKind::Pool) {
    return EFI_INVALID_PARAMETER;
  }
  // Must precede the fill, which overwrites the guards. Damage is only recorded; the block is
  // still freed and the call succeeds.
  PoolDamage damage = ExaminePool(it->first, it->second);
  if (damage.Header || damage.Tail) damageAtFree_.push_back(damage);
  Block block = it->second;
  live_.erase(it);
  Fill(block.Start, block.Bytes, kFreedFill);
  Release(block.Start, block.Bytes);
  ++counters_.PoolFrees;
  return EFI_SUCCESS;
}

EFI_STATUS SmramAllocator::AllocatePages(EFI_ALLOCATE_TYPE type, EFI_MEMORY_TYPE memoryType,
                                         UINTN pages, EFI_PHYSICAL_ADDRESS* memory) {
  if (type >= MaxAllocateType || !IsSmmMemoryType(memoryType) || pages == 0 ||
      memory == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (type == AllocateAddress && (*memory % EFI_PAGE_SIZE) != 0) return EFI_NOT_FOUND;
  // Keeps the multiplication by the page size from overflowing.
  bool fits = pages <= size_ / EFI_PAGE_SIZE;
  UINTN bytes = fits ? pages * EFI_PAGE_SIZE : 0;
  UINTN start = 0;
  if (fits && type == AllocateAddress) {
    start = static_cast<UINTN>(*memory);
    if (!RangeIsFree(start, bytes)) return EFI_NOT_FOUND;
  } else if (fits) {
    UINTN limit = kMaxAddress;
    // Turns the highest allowed address into an exclusive limit: 0x7FFF becomes 0x8000, so a page
    // at 0x7000 fits. The top address is left out because adding 1 would wrap to 0.
    if (type == AllocateMaxAddress && *memory < kMaxAddress) limit = static_cast<UINTN>(*memory) + 1;
    fits = FindFree(bytes, EFI_PAGE_SIZE, limit, &start);
  }
  if (ShouldFail(pageFault_)) {
    ++counters_.InjectedFailures;
    fits = false;
  }
  if (!fits) {
    ++counters_.FailedAllocations;
    return EFI_OUT_OF_RESOURCES;
  }
  Take(start, bytes);
  Fill(start, bytes, kFreshFill);
  live_.emplace(start, Block{AllocationKind::Pages, start, bytes, bytes});
  ++counters_.PageAllocations;
  *memory = start;
  return EFI_SUCCESS;
}

EFI_STATUS SmramAllocator::FreePages(EFI_PHYSICAL_ADDRESS memory, UINTN pages) {
  if (pages == 0 || (memory % EFI_PAGE_SIZE) != 0) return EFI_INVALID_PARAMETER;
  UINTN start = static_cast<UINTN>(memory);
  // The last block at or below `start` is the only one that can contain it, which lets a free
  // begin in the middle of a page allocation.
  auto it = live_.upper_bound(start);
  if (it == live_.begin()) return EFI_NOT_FOUND;
  --it;
  // A copy, since the entry is erased before its bounds are last used.
  const Block block = it->second;
  UINTN offset = start - block.Start;
  if (block.Kind != AllocationKind::Pages || offset >= block.Bytes ||
      pages > (block.Bytes - offset) / EFI_PAGE_SIZE) {
    return EFI_NOT_FOUND;
  }
  UINTN bytes = pages * EFI_PAGE_SIZE;
  live_.erase(it);
  // Freeing one page at 0x11000 out of four at 0x10000 leaves live entries of 0x1000 bytes at
  // 0x10000 and 0x2000 bytes at 0x12000. PageFrees can therefore exceed PageAllocations.
  if (offset != 0) live_.emplace(block.Start, Block{AllocationKind::Pages, block.Start, offset, offset});
  UINTN rest = block.Bytes - offset - bytes;
  if (rest != 0) live_.emplace(start + bytes, Block{AllocationKind::Pages, start + bytes, rest, rest});
  Fill(start, bytes, kFreedFill);
  Release(start, bytes);
  ++counters_.PageFrees;
  return EFI_SUCCESS;
}

bool SmramAllocator::Wraps(UINTN address, UINTN size) {
  // Compares the last byte, so one byte at kMaxAddress does not wrap but two do.
  return size != 0 && size - 1 > kMaxAddress - address;
}

bool SmramAllocator::Contains(UINTN address, UINTN size) const {
  if (address < base_ || address - base_ > size_ || Wraps(address, size)) return false;
  return size <= size_ - (address - base_);
}

bool SmramAllocator::Overlaps(UINTN address, UINTN size) const {
  auto overlapsPlain = [this](UINTN first, UINTN length) {
    return length != 0 && first < base_ + size_ && first + (length - 1) >= base_;
  };
  if (!Wraps(address, size)) return overlapsPlain(address, size);
  // For 0x20 bytes starting 0x10 below the top of the address space, 0x10 bytes lie in the upper
  // piece and 0x10 start at address 0.
  UINTN upperPiece = kMaxAddress - address + 1;  // address > 0 whenever the range wraps
  return overlapsPlain(address, upperPiece) || overlapsPlain(0, size - upperPiece);
}

// Recomputed from live_ on demand. A live 5-byte pool block adds 5 to PoolBytes and 32 to
// ReservedBytes.
SmramUsage SmramAllocator::Usage() const {
  SmramUsage usage{};
  for (const auto& [address, block] : live_) {
    if (block.Kind == AllocationKind::Pool) {
      ++usage.LivePools;
      usage.PoolBytes += block.Size;
    } else {
      ++usage.LivePageRanges;
      usage.PageBytes += block.Bytes;
    }
    usage.ReservedBytes += block.Bytes;
  }
  return usage;
}

UINTN SmramAllocator::BytesInUse() const {
  SmramUsage usage = Usage();
  return usage.PoolBytes + usage.PageBytes;
}

std::vector<LiveAllocation> SmramAllocator::LiveAllocations() const {
  std::vector<LiveAllocation> list;
  list.reserve(live_.size());
  for (const auto& [address, block] : live_) list.push_back({block.Kind, address, block.Size});
  return list;
}

// Leaves the guards as they are, so damage shows up again in later calls and once more when the
// block is freed.
std::vector<PoolDamage> SmramAllocator::CheckPoolGuards() const {
  std::vector<PoolDamage> damaged;
  for (const auto& [address, block] : live_) {
    if (block.Kind != AllocationKind::Pool) continue;
    PoolDamage damage = ExaminePool(address, block);
    if (damage.Header || damage.Tail) damaged.push_back(damage);
  }
  return damaged;
}

}  // namespace host
