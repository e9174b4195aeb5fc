// Deleting a variable in place: one flag bit of its head record is cleared.
#pragma once

#include "store/variable_store.h"

// Clears NVAR_VALID of an active head record.
//   EFI_UNSUPPORTED   the store is read-only
//   EFI_DEVICE_ERROR  the write failed; the record may or may not be deleted
[[nodiscard]] EFI_STATUS DeleteRecord(NvarRecord* head, VariableStore* store);

// Deletes the variable (`name`, `guid`) whose first active head record in
// `store` is `head`, and every later active head record that a lookup of the
// same name and GUID would find once `head` is gone: a store written from
// outside may hold a variable twice. One walk from `head` on; the later copies
// go first, so that a write that fails, or a cut, leaves `head` and with it
// the value a lookup finds.
//   EFI_UNSUPPORTED   the store is read-only
//   EFI_DEVICE_ERROR  a write failed; `head` is still active unless its own
//                     write was the one that failed
[[nodiscard]] EFI_STATUS DeleteVariableRecords(NvarRecord* head, const CHAR16* name,
                                               const EFI_GUID* guid, VariableStore* store);
