// The driver's store set: the 0x300-byte state block shared in layout with the
// non-SMM variable driver, which reads MainStore and VolatileStore at the same
// offsets in its own block.
#pragma once

#include "store/variable_store.h"

inline constexpr UINT32 MAX_STORES = 10;

struct VariableStateBlock {
  UINT32 NvramModeFlags;              // NVRAM_MODE_... bits of the hand-off block
  UINT32 StoreCount;                  // StoreList entries in use
  UINT32 EnumStoreIndex;              // StoreList index where the last enumeration step ended
  UINT32 Reserved;
  VariableStore StoreList[MAX_STORES];  // the stores in search order
  VariableStore* MainStore;           // the main non-volatile store, inside StoreList
  VariableStore* VolatileStore;       // the volatile store, inside StoreList
  UINT8* ScratchPoolBase;             // three equal scratch slots
  UINT32 ScratchPoolSize;
  UINT8 ScratchSlotsTaken;            // bit i: slot i is taken
  UINT8 Reserved2[3];
};
static_assert(sizeof(VariableStateBlock) == 0x300);
static_assert(offsetof(VariableStateBlock, NvramModeFlags) == 0x00);
static_assert(offsetof(VariableStateBlock, StoreCount) == 0x04);
static_assert(offsetof(VariableStateBlock, EnumStoreIndex) == 0x08);
static_assert(offsetof(VariableStateBlock, StoreList) == 0x10);
static_assert(offsetof(VariableStateBlock, MainStore) == 0x2E0);
static_assert(offsetof(VariableStateBlock, VolatileStore) == 0x2E8);
static_assert(offsetof(VariableStateBlock, ScratchPoolBase) == 0x2F0);
static_assert(offsetof(VariableStateBlock, ScratchPoolSize) == 0x2F8);

extern VariableStateBlock gStateBlock;
