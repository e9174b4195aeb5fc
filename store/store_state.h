// What the store layer keeps between calls besides the store set
// (state_block.h, whose layout is shared with the non-SMM driver) and the
// phase flags (driver_flags.h): the name cache. Reset at every boot.
#pragma once

#include "store/name_cache.h"

struct StoreLayerState {
  NameCache Names;  // absent (no pool) until start-up enables it
};

extern StoreLayerState gStoreState;
