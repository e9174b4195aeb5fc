// Copying the present value of one variable from one store into another.
#pragma once

#include "store/variable_store.h"

// Copies the present value of (name, guid) from `source` into `target` as one
// head record (a value too large for one: an empty head record and an update
// record holding the value); uses one scratch slot.
//   EFI_ALREADY_STARTED   the target already holds the variable
//   EFI_OUT_OF_RESOURCES  no scratch slot
//   otherwise the read's or the record writers' status
[[nodiscard]] EFI_STATUS CopyVariable(const CHAR16* name, const EFI_GUID* guid,
                                      const VariableStore* source, VariableStore* target);

// Copies the present value of the variable whose active head record in
// `source` is `head` (found by `name` and `guid`) into `target`, as CopyVariable
// does, without asking whether the target holds it and without a buffer: the
// value is written from the source image.
//   EFI_ABORTED  the value cannot be located
//   otherwise the record writers' status
[[nodiscard]] EFI_STATUS CopyVariableRecord(const CHAR16* name, const EFI_GUID* guid,
                                            NvarRecord* head, const VariableStore* source,
                                            VariableStore* target);
