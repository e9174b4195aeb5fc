// Dispatch over the variable services' hook lists.
#include "services/hook_dispatch.h"

#include "services/hook_lists.h"

EFI_STATUS RunGetVariableHooks(const GetVariableHook* hooks, CHAR16* VariableName,
                               EFI_GUID* VendorGuid, UINT32* Attributes, UINTN* DataSize,
                               void* Data) {
  EFI_STATUS result = EFI_UNSUPPORTED;
  // The status is tested before each further call, so EFI_SUCCESS stops the list just as an error
  // does. With members answering unsupported, success, unsupported, the third never runs.
  for (; hooks != nullptr && *hooks != nullptr && result == EFI_UNSUPPORTED; ++hooks) {
    result = (*hooks)(VariableName, VendorGuid, Attributes, DataSize, Data);
  }
  return result;
}

EFI_STATUS RunGetNextVariableNameHooks(const GetNextVariableNameHook* hooks,
                                       UINTN* VariableNameSize, CHAR16* VariableName,
                                       EFI_GUID* VendorGuid) {
  // Emptying the name overwrites just this character, so saving it is enough to undo that.
  const CHAR16 first = VariableName[0];
  EFI_STATUS result = EFI_UNSUPPORTED;
  for (; hooks != nullptr && *hooks != nullptr && result == EFI_UNSUPPORTED; ++hooks) {
    result = (*hooks)(VariableNameSize, VariableName, VendorGuid);
    if (result == EFI_NOT_FOUND) {
      // This member had nothing after the name: the next ones start from the top.
      result = EFI_UNSUPPORTED;
      // The name stays empty for all later members, not just the next one, unless a member writes
      // a new name itself.
      VariableName[0] = 0;
    }
  }
  // EFI_UNSUPPORTED is an error code too, so this also runs when no member answered.
  // GetNextVariableName then passes the caller's own name to the core, which would otherwise
  // restart its enumeration from the first store.
  if (EFI_ERROR(result)) VariableName[0] = first;
  return result;
}

EFI_STATUS RunSetVariablePreHooks(const SetVariablePreHook* hooks, CHAR16* VariableName,
                                  EFI_GUID* VendorGuid, UINT32 Attributes, UINTN DataSize,
                                  void* Data) {
  EFI_STATUS result = EFI_UNSUPPORTED;
  // Data and DataSize are passed by value, so a member cannot hand a different pointer or size to
  // the next one, though it can change the bytes they share.
  for (; hooks != nullptr && *hooks != nullptr && result == EFI_UNSUPPORTED; ++hooks) {
    result = (*hooks)(VariableName, VendorGuid, Attributes, DataSize, Data);
  }
  return result;
}

void RunSetVariablePostHooks(const SetVariablePostHook* hooks, CHAR16* VariableName,
                             EFI_GUID* VendorGuid, UINT32 Attributes, UINTN DataSize, void* Data,
                             EFI_STATUS WriteStatus) {
  EFI_STATUS answer = EFI_UNSUPPORTED;
  // The answer only decides whether the next member runs. WriteStatus is handed unchanged to each
  // member that does, so a later one sees the write's result and not an earlier member's answer.
  for (; hooks != nullptr && *hooks != nullptr && answer == EFI_UNSUPPORTED; ++hooks) {
    answer = (*hooks)(VariableName, VendorGuid, Attributes, DataSize, Data, WriteStatus);
  }
}
