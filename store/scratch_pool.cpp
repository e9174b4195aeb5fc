/*
 * Hands out fixed slots of one pool and marks them in a bit mask in gStateBlock; taking and
 * releasing both derive slot addresses from ScratchPoolSize, so base and size must stay unchanged
 * while a slot is taken.
 */
#include "store/scratch_pool.h"

#include "store/state_block.h"

// The division rounds down: a 100-byte pool gives 33-byte slots and leaves its last byte unused.
UINT64 ScratchSlotSize() { return gStateBlock.ScratchPoolSize / SCRATCH_SLOT_COUNT; }

void* AcquireScratch(UINT64 size) {
  VariableStateBlock& state = gStateBlock;
  const UINT64 slotSize = ScratchSlotSize();
  if (state.ScratchPoolBase == nullptr || size > slotSize) return nullptr;
  for (UINT32 slot = 0; slot < SCRATCH_SLOT_COUNT; ++slot) {
    const UINT8 bit = static_cast<UINT8>(1u << slot);
    if ((state.ScratchSlotsTaken & bit) == 0) {
      state.ScratchSlotsTaken |= bit;
      return state.ScratchPoolBase + slot * slotSize;
    }
  }
  return nullptr;
}

void ReleaseScratch(void* buffer) {
  VariableStateBlock& state = gStateBlock;
  const UINT64 slotSize = ScratchSlotSize();
  if (state.ScratchPoolBase == nullptr || buffer == nullptr) return;
  for (UINT32 slot = 0; slot < SCRATCH_SLOT_COUNT; ++slot) {
    if (buffer == state.ScratchPoolBase + slot * slotSize) {
      state.ScratchSlotsTaken &= static_cast<UINT8>(~(1u << slot));
      return;
    }
  }
}
