// Finding a torn link: a valid record whose link points at or past the end of
// the store's records.
#pragma once

#include "store/variable_store.h"

// True when a valid record links to FreeStart or beyond. Such a torn link ends
// its chain at the older value, as it should, but the next record appended at
// that offset would be taken as the chain's next record (an update record of
// any variable continues a chain): the store must be rewritten first.
bool HasLinkAtOrPastFreeStart(const VariableStore* store);
