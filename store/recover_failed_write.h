// Putting a store's write position right after an append that stopped part way.
#pragma once

#include "store/variable_store.h"

// Repairs FreeStart and LastRecordSize after a failed append that programmed up
// to `reached` (an address) of a record of `total` bytes at FreeStart.
// `chainStart` is where the new record's chain is followed from.
void RecoverFailedWrite(VariableStore* store, const UINT8* reached, UINTN total,
                        NvarRecord* chainStart);
