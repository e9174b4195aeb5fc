// Rewriting a store through its Ops, and what follows a rewrite.
#pragma once

#include "store/variable_store.h"

// Makes `store` hold exactly what `source` holds, through its Ops' rewrite.
[[nodiscard]] EFI_STATUS RewriteStore(VariableStore* store, const VariableStore* source,
                                      const StoreAccessOps* ops);

// Whether the next record may be appended without rewriting the store first.
bool IsReadyForAppend(const VariableStore* store);

// Re-opens every defaults store after the main store image changed.
void RepointDefaultsStores();
// Invalidates what is derived from the store set after a rewrite or recovery:
// the enumeration index and the defaults views.
void AfterStoreRewrite(const VariableStore* store);
