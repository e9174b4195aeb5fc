// Keeping account of what changed in the main and volatile store images.
#include "store/changed_ranges.h"

#include "base/base_memory.h"
#include "store/state_block.h"
#include "store/store_state.h"

namespace {

// The account of the store whose image holds `address`; null for other images.
ChangedRanges* AccountOf(const UINT8* address, UINT64* offset) {
  const VariableStore* stores[] = {gStateBlock.MainStore, gStateBlock.VolatileStore};
  ChangedRanges* accounts[] = {&gStoreState.MainChanges, &gStoreState.VolatileChanges};
  for (UINT32 i = 0; i < 2; ++i) {
    const VariableStore* store = stores[i];
    if (store == nullptr || store->Base == nullptr) continue;
    const UINTN at = AddressOf(address);
    const UINTN base = AddressOf(store->Base);
    if (at >= base && at - base < store->Size) {
      *offset = at - base;
      return accounts[i];
    }
  }
  return nullptr;
}

void RemoveSlot(ChangedRanges* ranges, UINT32 slot) {
  const UINT32 last = static_cast<UINT32>(ranges->Count - 1);
  ranges->Start[slot] = ranges->Start[last];
  ranges->End[slot] = ranges->End[last];
  ranges->Count = static_cast<UINT8>(last);
}

}  // namespace

void AddChangedRange(ChangedRanges* ranges, UINT32 start, UINT32 end) {
  if (ranges->Tracked == 0 || start >= end) return;
  // Absorb every range the new one overlaps or touches; the merged range may
  // then touch others, which the same pass absorbs as it grows.
  for (UINT32 slot = 0; slot < ranges->Count;) {
    if (start <= ranges->End[slot] && ranges->Start[slot] <= end) {
      if (ranges->Start[slot] < start) start = ranges->Start[slot];
      if (ranges->End[slot] > end) end = ranges->End[slot];
      RemoveSlot(ranges, slot);
      slot = 0;
    } else {
      ++slot;
    }
  }
  if (ranges->Count == CHANGED_RANGE_SLOTS) {
    ranges->Tracked = 0;
    return;
  }
  ranges->Start[ranges->Count] = start;
  ranges->End[ranges->Count] = end;
  ++ranges->Count;
}

void NoteStoreBytesChanged(const UINT8* address, UINTN size) {
  UINT64 offset = 0;
  ChangedRanges* ranges = AccountOf(address, &offset);
  if (ranges == nullptr || size == 0) return;
  // A range reaching past the image end is the caller's fault; copy all.
  if (size > 0xFFFFFFFFull - offset) {
    ranges->Tracked = 0;
    return;
  }
  AddChangedRange(ranges, static_cast<UINT32>(offset), static_cast<UINT32>(offset + size));
}

void NoteStoreImageChanged(const UINT8* image) {
  UINT64 offset = 0;
  ChangedRanges* ranges = AccountOf(image, &offset);
  if (ranges != nullptr) ranges->Tracked = 0;
}

void NoteEveryStoreImageChanged() {
  gStoreState.MainChanges.Tracked = 0;
  gStoreState.VolatileChanges.Tracked = 0;
}
