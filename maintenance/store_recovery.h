// Checking a store against its medium and recovering it when they differ.
#pragma once

#include "store/variable_store.h"

// Checks the store against its medium and, when they differ, reloads it and
// merges back what memory held.
//   EFI_SUCCESS             nothing to do
//   EFI_WARN_STALE_DATA     flash was changed from outside and taken over
//   EFI_WARN_WRITE_FAILURE  the store was reloaded (or created empty) and refilled
//   EFI_UNSUPPORTED         a null store or one without Ops; otherwise an error
[[nodiscard]] EFI_STATUS VerifyAndRecoverStore(VariableStore* store);
