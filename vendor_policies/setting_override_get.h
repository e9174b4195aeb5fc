// GetVariable of a variable that holds settings kept by item ID: the stored
// data with the provider's current values laid over the settings' bytes.
#pragma once

#include "uefi/efi_guid.h"
#include "uefi/efi_status.h"

// Reads the variable once through the core lookup when a SettingOverrideTable
// row names it and the provider is registered, then lays every value the
// provider holds for such a row over the data, when it has the row's length
// and the row lies inside the variable. *applied says whether one was laid.
//   EFI_SUCCESS      the variable was read into Data, *DataSize its size
//   EFI_UNSUPPORTED  no provider, no row for the variable, or the read failed
//                    (*DataSize and Data then as they were passed)
[[nodiscard]] EFI_STATUS ApplySettingOverrides(const CHAR16* VariableName,
                                               const EFI_GUID* VendorGuid, UINT32* Attributes,
                                               UINTN* DataSize, void* Data, bool* applied);

// The first member of GetVariableHooks.
//   EFI_SUCCESS      at least one provider value was laid over the data
//   EFI_UNSUPPORTED  none was: the rest of GetVariable answers
EFI_STATUS OverrideGetHook(CHAR16* VariableName, EFI_GUID* VendorGuid, UINT32* Attributes,
                           UINTN* DataSize, void* Data);
