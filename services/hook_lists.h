// Hook lists run by the read services. Each list is a constant array of
// functions ended by a null entry; the members are defined with the driver
// (smm/), so the services compile without knowing any policy.
#pragma once

#include "uefi/efi_guid.h"
#include "uefi/efi_status.h"

// EFI_UNSUPPORTED from a member means it does not handle the request.
using GetVariableHook = EFI_STATUS (*)(CHAR16* VariableName, EFI_GUID* VendorGuid,
                                       UINT32* Attributes, UINTN* DataSize, void* Data);
using GetNextVariableNameHook = EFI_STATUS (*)(UINTN* VariableNameSize, CHAR16* VariableName,
                                               EFI_GUID* VendorGuid);

extern const GetVariableHook GetVariableHooks[];
extern const GetNextVariableNameHook GetNextVariableNameHooks[];

// Runs `hooks` in order while they return EFI_UNSUPPORTED and returns the first
// other status; EFI_UNSUPPORTED when every member passed (or the list is empty).
[[nodiscard]] EFI_STATUS RunGetVariableHooks(const GetVariableHook* hooks, CHAR16* VariableName,
                                             EFI_GUID* VendorGuid, UINT32* Attributes,
                                             UINTN* DataSize, void* Data);

// As above; a member's EFI_NOT_FOUND counts as EFI_UNSUPPORTED and empties the
// name for the members after it. The name's first character is put back when
// the list ends in an error.
[[nodiscard]] EFI_STATUS RunGetNextVariableNameHooks(const GetNextVariableNameHook* hooks,
                                                     UINTN* VariableNameSize,
                                                     CHAR16* VariableName, EFI_GUID* VendorGuid);
