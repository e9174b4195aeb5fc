// SetVariableDispatch: checks, lock list, watchdog, hooks, core and mirror refresh.
#include "services/set_variable_dispatch.h"

#include "services/hook_dispatch.h"
#include "services/set_variable_core.h"
#include "services/set_variable_parameters.h"
#include "services/store_mirror.h"
#include "services/variable_lock_list.h"
#include "services/write_watchdog.h"
#include "store/driver_flags.h"

// Both refusals return before the watchdog is armed; past that point there is no early return, so
// each arming is paired with the disarming below.
EFI_STATUS SetVariableDispatchWithHooks(const SetVariableHookLists& hooks, CHAR16* VariableName,
                                        EFI_GUID* VendorGuid, UINT32 Attributes, UINTN DataSize,
                                        void* Data) {
  EFI_STATUS status =
      CheckSetVariableParameters(VariableName, VendorGuid, Attributes, DataSize, Data);
  if (EFI_ERROR(status)) return status;
  status = IsVariableLocked(VariableName, VendorGuid);
  if (EFI_ERROR(status)) return status;

  ArmWriteWatchdog();
  EFI_STATUS result =
      RunSetVariablePreHooks(hooks.Pre, VariableName, VendorGuid, Attributes, DataSize, Data);
  // Any other answer, EFI_SUCCESS included, replaces the core's work. The core may return
  // EFI_UNSUPPORTED as well, and that is then the final status.
  if (result == EFI_UNSUPPORTED) {
    result = SetVariableCore(VariableName, VendorGuid, Attributes, DataSize, Data);
  }
  RunSetVariablePostHooks(hooks.Post, VariableName, VendorGuid, Attributes, DataSize, Data, result);
  DisarmWriteWatchdog();

  // Attributes and DataSize are still the caller's, because the core takes them by value and the
  // authentication changes only its copies.
  if (!EFI_ERROR(result)) RefreshMirrorAfterWrite(Attributes, DataSize);
  return result;
}

EFI_STATUS SetVariableDispatch(CHAR16* VariableName, EFI_GUID* VendorGuid, UINT32 Attributes,
                               UINTN DataSize, void* Data) {
  // WriteLockValue enters here to get past FilterMorWrite, yet its write still meets the checks,
  // the lock list and the hooks.
  return SetVariableDispatchWithHooks({SetVariablePreHooks, SetVariablePostHooks}, VariableName,
                                      VendorGuid, Attributes, DataSize, Data);
}
