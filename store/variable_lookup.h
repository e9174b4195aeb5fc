// Looking a variable up by name and GUID: in one store, and across StoreList.
#pragma once

#include "store/variable_store.h"

// The active head record of (`name`, `guid`) in `store`, or null.
NvarRecord* FindVariableInStore(const CHAR16* name, const EFI_GUID* guid, UINTN* nameSize,
                                const VariableStore* store);

// GetVariable against one store.
//   EFI_INVALID_PARAMETER  guid or dataSize null, or buffer null with *dataSize != 0
//   EFI_NOT_FOUND          no such variable
//   otherwise as ReadRecordData
[[nodiscard]] EFI_STATUS GetVariableFromStore(const CHAR16* name, const EFI_GUID* guid,
                                              UINT32* attributes, UINTN* dataSize, void* buffer,
                                              const VariableStore* store, NvarRecord** head);

// Lookup across StoreList in list order. All outputs are optional. The "next"
// outputs, produced only when nextHead is asked for, describe the occurrence a
// write must update: the first one in a store without STORE_DEFAULTS (nextHead
// null when there is none). Returns false when no store holds the variable.
bool FindVariable(const CHAR16* name, const EFI_GUID* guid, UINTN* nameSize, NvarRecord** head,
                  NvarRecord** current, VariableStore** store, NvarRecord** nextHead,
                  NvarRecord** nextCurrent, VariableStore** nextStore);
