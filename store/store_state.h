// What the store layer keeps between calls besides the store set
// (state_block.h, whose layout is shared with the non-SMM driver) and the
// phase flags (driver_flags.h): the name cache and what changed in the store
// images since their non-SMM copies were refreshed. Reset at every boot.
#pragma once

#include "store/changed_ranges.h"
#include "store/name_cache.h"

struct StoreLayerState {
  NameCache Names;              // absent (no pool) until start-up enables it
  ChangedRanges MainChanges;    // of the main store image
  ChangedRanges VolatileChanges;  // of the volatile store image
};

extern StoreLayerState gStoreState;
