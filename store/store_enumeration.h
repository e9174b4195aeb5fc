// Enumerating the variables of one store.
#pragma once

#include "store/variable_store.h"

// The next active record after `record`; with runtimeOnly, the next that also
// has NVAR_RUNTIME.
NvarRecord* NextVisibleRecord(const NvarRecord* record, const VariableStore* store,
                              bool runtimeOnly);

// The active record after (`name`, `guid`), or the first one for an empty name.
//   EFI_INVALID_PARAMETER  guid null; the name is not in the store (or, with
//                          runtimeOnly, is there without NVAR_RUNTIME)
//   EFI_NOT_FOUND          nothing follows; the store's EnumCursor is cleared
[[nodiscard]] EFI_STATUS FindNextRecord(const CHAR16* name, const EFI_GUID* guid,
                                        VariableStore* store, bool runtimeOnly,
                                        NvarRecord** record);

// Copies the record's name (widened to UCS-2) and GUID out and sets EnumCursor.
// A record whose name is not terminated inside it is passed over.
//   EFI_INVALID_PARAMETER  a null argument
//   EFI_NOT_FOUND          no usable record from `record` on
//   EFI_BUFFER_TOO_SMALL   *nameSize too small; it receives the size needed
[[nodiscard]] EFI_STATUS CopyRecordName(NvarRecord* record, CHAR16* name, UINTN* nameSize,
                                        EFI_GUID* guid, VariableStore* store, bool runtimeOnly);

// GetNextVariableName against one store: no runtime filter, no cross-store checks.
[[nodiscard]] EFI_STATUS GetNextVariableInStore(UINTN* nameSize, CHAR16* name, EFI_GUID* guid,
                                                VariableStore* store);
