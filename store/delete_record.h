// Deleting a variable in place: one flag bit of its head record is cleared.
#pragma once

#include "store/variable_store.h"

// Clears NVAR_VALID of an active head record.
//   EFI_UNSUPPORTED   the store is read-only
//   EFI_DEVICE_ERROR  the write failed; the record may or may not be deleted
[[nodiscard]] EFI_STATUS DeleteRecord(NvarRecord* head, VariableStore* store);
