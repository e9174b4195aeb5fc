// Rewriting a store that holds a torn link before an append could follow it.
#pragma once

#include "store/variable_store.h"

// Rewrites the store when a valid record links to the end of its records or
// beyond (a torn link), before an append could put a record where it points.
//   EFI_SUCCESS  nothing to repair, or repaired; otherwise the rewrite's error
[[nodiscard]] EFI_STATUS RepairTornLinks(VariableStore* store);
