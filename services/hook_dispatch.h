// Running the hook lists of the variable services.
#pragma once

#include "services/hook_lists.h"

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
