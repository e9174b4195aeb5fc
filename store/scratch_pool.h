// Three equal preallocated buffers for temporary store images, names and values.
// The pool lives in the driver's state block; start-up allocates and sizes it.
// A slot is released, on every path, by the operation that took it.
#pragma once

#include "uefi/efi_types.h"

inline constexpr UINT32 SCRATCH_SLOT_COUNT = 3;

// The lowest free slot, or null when the pool has none, `size` exceeds the
// slot size, or all slots are taken. Slots are not cleared.
void* AcquireScratch(UINT64 size);

// Frees the slot that starts at `buffer`; any other address is ignored.
void ReleaseScratch(void* buffer);

// Size of each slot: a third of the pool.
UINT64 ScratchSlotSize();
