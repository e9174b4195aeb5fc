// The rules that SetVariableEntry applies to the memory overwrite request
// variables once SMM ready-to-lock has run.
#pragma once

#include "uefi/efi_guid.h"
#include "uefi/efi_status.h"

// The rules for the two variables once the filter is active.
//   EFI_UNSUPPORTED        not handled here: the normal SetVariable continues
//   EFI_WRITE_PROTECTED    a delete of the lock variable
//   EFI_INVALID_PARAMETER  wrong attributes, size or value
//   EFI_ACCESS_DENIED      locked (a wrong key also makes the lock permanent)
//   otherwise the status of the lock variable's own write after a keyed lock
//   or unlock
[[nodiscard]] EFI_STATUS FilterMorWrite(const CHAR16* VariableName, const EFI_GUID* VendorGuid,
                                        UINT32 Attributes, UINTN DataSize, const void* Data);
