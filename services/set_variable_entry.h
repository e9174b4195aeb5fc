// SetVariable, in four layers, each declared in the header of its file:
//   SmmSetVariable      EFI_SMM_VARIABLE_PROTOCOL: exempt from the variable lock list
//   SetVariableEntry    the private protocol, the SMM runtime table, the SMI handler:
//                       the memory-overwrite filter, then SetVariableDispatch
//   SetVariableDispatch checks, lock list, watchdog, hooks, core, mirror refresh
//                       (set_variable_dispatch.h)
//   SetVariableCore     the store work: lookup, authentication, delete, write, reclaim
//                       (set_variable_core.h)
// All take the UEFI SetVariable arguments.
#pragma once

#include "uefi/efi_guid.h"
#include "uefi/efi_status.h"

// SetVariableEntry with the variable lock list suspended for the call.
[[nodiscard]] EFI_STATUS EFIAPI SmmSetVariable(CHAR16* VariableName, EFI_GUID* VendorGuid,
                                               UINT32 Attributes, UINTN DataSize, void* Data);

// The memory-overwrite filter's answer when it has one; otherwise SetVariableDispatch.
[[nodiscard]] EFI_STATUS EFIAPI SetVariableEntry(CHAR16* VariableName, EFI_GUID* VendorGuid,
                                                 UINT32 Attributes, UINTN DataSize, void* Data);
