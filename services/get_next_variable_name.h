// GetNextVariableName, over the whole StoreList.
#pragma once

#include "uefi/efi_guid.h"
#include "uefi/efi_status.h"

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
