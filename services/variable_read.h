// GetVariable and GetNextVariableName, over the whole StoreList.
#pragma once

#include "uefi/efi_guid.h"
#include "uefi/efi_status.h"

// UEFI GetVariable. Hooks may answer first; otherwise GetVariableCore.
//   EFI_INVALID_PARAMETER  name, GUID or size null; Data null with *DataSize != 0
//   EFI_NOT_FOUND          in no store, or hidden by the runtime filter
//   EFI_BUFFER_TOO_SMALL   *DataSize receives the size; Attributes filled
EFI_STATUS EFIAPI GetVariable(CHAR16* VariableName, EFI_GUID* VendorGuid, UINT32* Attributes,
                              UINTN* DataSize, void* Data);

// The lookup without hooks; hooks and policies read variables through it.
[[nodiscard]] EFI_STATUS GetVariableCore(const CHAR16* VariableName, const EFI_GUID* VendorGuid,
                                         UINT32* Attributes, UINTN* DataSize, void* Data);

// UEFI GetNextVariableName.
//   EFI_INVALID_PARAMETER  a null argument; the name is not terminated within
//                          *VariableNameSize; the given name is in no store
//   EFI_BUFFER_TOO_SMALL   *VariableNameSize receives the size needed
//   EFI_NOT_FOUND          no further variable; the name is emptied
EFI_STATUS EFIAPI GetNextVariableName(UINTN* VariableNameSize, CHAR16* VariableName,
                                      EFI_GUID* VendorGuid);

// The enumeration without hooks, over StoreList with EnumStoreIndex.
[[nodiscard]] EFI_STATUS GetNextVariableCore(UINTN* VariableNameSize, CHAR16* VariableName,
                                             EFI_GUID* VendorGuid, bool runtimeOnly);

// Size in bytes, terminator included, of the UCS-2 string at `name`, looking only
// at units that lie wholly within `limit` bytes; `limit` + 1 when none of them is
// the terminator; 0 for a null name.
UINTN BoundedNameSize(const CHAR16* name, UINTN limit);
