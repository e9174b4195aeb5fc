// The SMM ready-to-lock notification: from here on the variable lock list and
// the memory overwrite rules are in force.
#include "services/smm_ready_to_lock.h"

#include "services/get_variable.h"
#include "services/memory_overwrite_control.h"
#include "services/services_state.h"
#include "services/set_variable_dispatch.h"
#include "store/driver_flags.h"
#include "uefi/guids.h"

EFI_STATUS EFIAPI OnSmmReadyToLock(const EFI_GUID* Protocol, VOID* Interface, EFI_HANDLE Handle) {
  (void)Protocol;
  (void)Interface;
  (void)Handle;
  gDriverFlags.ReadyToLockReached = 1;

  // Both writes go through the dispatch (checks, lock list, hooks) but not
  // through the filter, which is not active yet. Their statuses are of no use:
  // the notification cannot fail, and the filter's rules hold either way.
  CHAR16 lockName[] = u"MemoryOverwriteRequestControlLock";
  EFI_GUID lockGuid = MEMORY_OVERWRITE_REQUEST_CONTROL_LOCK_GUID;
  UINT8 unlocked = MOR_LOCK_UNLOCKED;
  (void)SetVariableDispatch(lockName, &lockGuid, 0x07, sizeof(unlocked), &unlocked);

  CHAR16 controlName[] = u"MemoryOverwriteRequestControl";
  EFI_GUID controlGuid = MEMORY_ONLY_RESET_CONTROL_GUID;
  UINTN size = 0;
  if (GetVariable(controlName, &controlGuid, nullptr, &size, nullptr) == EFI_NOT_FOUND) {
    UINT8 noRequest = 0;
    (void)SetVariableDispatch(controlName, &controlGuid, 0x07, sizeof(noRequest), &noRequest);
  }

  gServices.MorControl.MorFilterActive = 1;
  return EFI_SUCCESS;
}
