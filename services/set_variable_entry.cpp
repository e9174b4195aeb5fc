// The two SetVariable entry points: the one of EFI_SMM_VARIABLE_PROTOCOL, and
// the one of the private protocol, the SMM runtime table and the SMI handler.
#include "services/set_variable_entry.h"

#include "services/memory_overwrite_filter.h"
#include "services/set_variable_dispatch.h"
#include "store/driver_flags.h"

EFI_STATUS EFIAPI SetVariableEntry(CHAR16* VariableName, EFI_GUID* VendorGuid, UINT32 Attributes,
                                   UINTN DataSize, void* Data) {
  const EFI_STATUS filtered = FilterMorWrite(VariableName, VendorGuid, Attributes, DataSize, Data);
  if (filtered != EFI_UNSUPPORTED) return filtered;
  return SetVariableDispatch(VariableName, VendorGuid, Attributes, DataSize, Data);
}

EFI_STATUS EFIAPI SmmSetVariable(CHAR16* VariableName, EFI_GUID* VendorGuid, UINT32 Attributes,
                                 UINTN DataSize, void* Data) {
  // SMM callers of the standard protocol are not bound by the lock list. The
  // previous value comes back (rather than plain "set"), so that a nested call
  // from inside another SMM caller's write cannot re-arm the list early.
  DriverFlags& flags = gDriverFlags;
  const BOOLEAN enforced = flags.LockListEnforced;
  flags.LockListEnforced = 0;
  const EFI_STATUS status = SetVariableEntry(VariableName, VendorGuid, Attributes, DataSize, Data);
  flags.LockListEnforced = enforced;
  return status;
}
