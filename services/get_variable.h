// GetVariable, over the whole StoreList.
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
