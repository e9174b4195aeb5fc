// SetVariable, in four layers:
//   SmmSetVariable      EFI_SMM_VARIABLE_PROTOCOL: exempt from the variable lock list
//   SetVariableEntry    the private protocol, the SMM runtime table, the SMI handler:
//                       the memory-overwrite filter, then SetVariableDispatch
//   SetVariableDispatch checks, lock list, watchdog, hooks, core, mirror refresh
//   SetVariableCore     the store work: lookup, authentication, delete, write, reclaim
// All take the UEFI SetVariable arguments.
#pragma once

#include "services/hook_lists.h"

// SetVariableEntry with the variable lock list suspended for the call.
[[nodiscard]] EFI_STATUS EFIAPI SmmSetVariable(CHAR16* VariableName, EFI_GUID* VendorGuid,
                                               UINT32 Attributes, UINTN DataSize, void* Data);

// The memory-overwrite filter's answer when it has one; otherwise SetVariableDispatch.
[[nodiscard]] EFI_STATUS EFIAPI SetVariableEntry(CHAR16* VariableName, EFI_GUID* VendorGuid,
                                                 UINT32 Attributes, UINTN DataSize, void* Data);

// SetVariableDispatch over the driver's hook lists.
[[nodiscard]] EFI_STATUS SetVariableDispatch(CHAR16* VariableName, EFI_GUID* VendorGuid,
                                             UINT32 Attributes, UINTN DataSize, void* Data);

struct SetVariableHookLists {
  const SetVariablePreHook* Pre;
  const SetVariablePostHook* Post;
};

// The dispatch steps with the given hook lists:
//   EFI_INVALID_PARAMETER  CheckSetVariableParameters refused; nothing else ran
//   EFI_WRITE_PROTECTED    the variable is locked; nothing else ran
//   otherwise the first pre-hook answer other than EFI_UNSUPPORTED, else
//   SetVariableCore's status. Post-hooks run and the watchdog is disarmed
//   whatever that was; the store copies outside SMM are refreshed on success.
[[nodiscard]] EFI_STATUS SetVariableDispatchWithHooks(const SetVariableHookLists& hooks,
                                                      CHAR16* VariableName, EFI_GUID* VendorGuid,
                                                      UINT32 Attributes, UINTN DataSize,
                                                      void* Data);

// The store work. Repeats the parameter and lock checks, so that callers that
// come straight here (secure boot) are held to them.
//   EFI_OUT_OF_RESOURCES   DataSize above 0xFFFF; the name is not terminated within
//                          the target store; no room even after a reclaim
//   EFI_INVALID_PARAMETER  the parameter check; an existing variable without
//                          runtime access at runtime; the other store (volatile or
//                          not) holds the variable; a volatile write over a
//                          default; no target store; a volatile delete at
//                          runtime; an attribute change
//   EFI_WRITE_PROTECTED    locked; a delete of "StdDefaults" or "MfgDefaults"
//   EFI_NOT_FOUND          a delete of a variable no writable store holds
//   EFI_DEVICE_ERROR       the store reloaded twice; a delete or write failed
//   EFI_UNSUPPORTED        the target store cannot be written; authentication
//   EFI_SUCCESS            also when nothing had to be written
//   otherwise the authentication's or the defaults image check's refusal
[[nodiscard]] EFI_STATUS SetVariableCore(CHAR16* VariableName, EFI_GUID* VendorGuid,
                                         UINT32 Attributes, UINTN DataSize, void* Data);

// The argument rules every layer applies: the pointers, the attribute bits, the
// runtime phase, and (for writes, not deletes) the UEFI variable rules.
//   EFI_SUCCESS, or EFI_INVALID_PARAMETER for the first rule broken
[[nodiscard]] EFI_STATUS CheckSetVariableParameters(const CHAR16* VariableName,
                                                    const EFI_GUID* VendorGuid, UINT32 Attributes,
                                                    UINTN DataSize, const void* Data);

// A call that deletes: APPEND_WRITE clear and no data, or BOOTSERVICE_ACCESS clear.
bool IsDeleteRequest(UINT32 Attributes, UINTN DataSize);
