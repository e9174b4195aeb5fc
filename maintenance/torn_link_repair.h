// Rewriting a store that holds a torn link before an append could follow it.
#pragma once

#include "store/variable_store.h"

// Rewrites the store when a valid record links beyond its last record (a torn
// link), before a later append could reach the offset the link names.
//   EFI_SUCCESS  nothing to repair, or repaired; otherwise the rewrite's error
[[nodiscard]] EFI_STATUS RepairTornLinks(VariableStore* store);
