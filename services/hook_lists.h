// Hook lists run by the variable services. Each list is a constant array of
// functions ended by a null entry; the members are defined with the driver
// (variable_smm/), so the services compile without knowing any policy.
#pragma once

#include "uefi/efi_guid.h"
#include "uefi/efi_status.h"

// EFI_UNSUPPORTED from a member means it does not handle the request.
using GetVariableHook = EFI_STATUS (*)(CHAR16* VariableName, EFI_GUID* VendorGuid,
                                       UINT32* Attributes, UINTN* DataSize, void* Data);
using GetNextVariableNameHook = EFI_STATUS (*)(UINTN* VariableNameSize, CHAR16* VariableName,
                                               EFI_GUID* VendorGuid);

// Before and after SetVariable's store work. A pre-hook that wants the normal
// write as well calls SetVariableCore itself; a post-hook also sees the result.
using SetVariablePreHook = EFI_STATUS (*)(CHAR16* VariableName, EFI_GUID* VendorGuid,
                                          UINT32 Attributes, UINTN DataSize, void* Data);
using SetVariablePostHook = EFI_STATUS (*)(CHAR16* VariableName, EFI_GUID* VendorGuid,
                                           UINT32 Attributes, UINTN DataSize, void* Data,
                                           EFI_STATUS WriteStatus);

extern const GetVariableHook GetVariableHooks[];
extern const GetNextVariableNameHook GetNextVariableNameHooks[];
extern const SetVariablePreHook SetVariablePreHooks[];
extern const SetVariablePostHook SetVariablePostHooks[];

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

// Runs the pre-hooks in order while they return EFI_UNSUPPORTED and returns the
// first other status, which is then the SetVariable result; EFI_UNSUPPORTED
// when every member passed (or the list is empty): the core write runs.
[[nodiscard]] EFI_STATUS RunSetVariablePreHooks(const SetVariablePreHook* hooks,
                                                CHAR16* VariableName, EFI_GUID* VendorGuid,
                                                UINT32 Attributes, UINTN DataSize, void* Data);

// Runs the post-hooks in order until one returns something other than
// EFI_UNSUPPORTED. Their statuses never change the SetVariable result.
void RunSetVariablePostHooks(const SetVariablePostHook* hooks, CHAR16* VariableName,
                             EFI_GUID* VendorGuid, UINT32 Attributes, UINTN DataSize, void* Data,
                             EFI_STATUS WriteStatus);
