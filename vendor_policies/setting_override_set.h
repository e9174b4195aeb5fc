// After SetVariable of a variable that holds settings kept by item ID: the
// settings' new bytes go to the provider.
#pragma once

#include "uefi/efi_guid.h"
#include "uefi/efi_status.h"

// The member of SetVariablePostHooks. After a successful write whose Data is
// the variable's value from its first byte, hands the provider each
// SettingOverrideTable row of the variable that lies inside the written data,
// in table order; a value the provider refuses is read back from it and
// dropped, the variable keeps the caller's bytes. Nothing is handed over after
// a failed write, a delete, an append (Data is only the tail) or a time-based
// authenticated write (Data starts with its descriptor), nor without a provider.
//   EFI_SUCCESS always
EFI_STATUS OverrideSetHook(CHAR16* VariableName, EFI_GUID* VendorGuid, UINT32 Attributes,
                           UINTN DataSize, void* Data, EFI_STATUS WriteStatus);
