// The checks and hooks around SetVariableCore (set_variable_entry.h shows the
// layers of SetVariable).
#pragma once

#include "services/hook_lists.h"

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
