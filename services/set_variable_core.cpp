// SetVariableCore and SetFirmwareOwnedVariable: the checks they repeat, the
// lookup, the authentication, and the store change.
#include "services/set_variable_core.h"

#include "base/base_memory.h"
#include "maintenance/store_rewrite.h"
#include "services/bounded_name_size.h"
#include "services/hook_lists.h"
#include "services/set_variable_lookup.h"
#include "services/set_variable_parameters.h"
#include "services/set_variable_steps.h"
#include "services/set_variable_write.h"
#include "services/variable_lock_list.h"

namespace {

// Inclusive: 0xFFFF bytes pass, 0x10000 do not. The size is tested ahead of the parameter check,
// so an oversized call gets EFI_OUT_OF_RESOURCES even if its other arguments are invalid too.
constexpr UINTN kMaxDataSize = 0xFFFF;

EFI_STATUS WriteVariable(WriteOrigin origin, CHAR16* VariableName, EFI_GUID* VendorGuid,
                         UINT32 Attributes, UINTN DataSize, void* Data) {
  if (DataSize > kMaxDataSize) return EFI_OUT_OF_RESOURCES;
  EFI_STATUS status =
      CheckSetVariableParameters(origin, VariableName, VendorGuid, Attributes, DataSize, Data);
  if (EFI_ERROR(status)) return status;
  status = IsVariableLocked(VariableName, VendorGuid);
  if (EFI_ERROR(status)) return status;

  WriteTarget target;
  status = LocateWriteTarget(origin, VariableName, VendorGuid, Attributes, &target);
  if (EFI_ERROR(status)) return status;
  const bool readyForAppend = IsReadyForAppend(target.Store);
  if (BoundedNameSize(VariableName, target.Store->Size) > target.Store->Size) {
    return EFI_OUT_OF_RESOURCES;
  }

  UINT8 stampBefore[AUTH_STAMP_SIZE];
  CopyMem(stampBefore, target.AuthInfo.AuthStamp, AUTH_STAMP_SIZE);
  // The authentication may compact an append's payload in the caller's data.
  void* payload = Data;
  UINTN payloadSize = DataSize;
  status = AuthenticateWriteHook(VariableName, VendorGuid, &Attributes, &payload, &payloadSize,
                                 target.ExistingData, target.ExistingSize, &target.AuthInfo);
  if (status == EFI_ALREADY_STARTED) return EFI_SUCCESS;  // nothing new to store
  if (EFI_ERROR(status)) return status;

  const SetVariableRequest request{
      .Origin = origin,
      .Name = VariableName,
      .Guid = VendorGuid,
      .Attributes = Attributes,
      // Attributes 0 delete, whatever data came with them.
      .DataSize = Attributes == 0 ? 0 : payloadSize,
      .Data = payload,
      .StampChanged = CompareMem(stampBefore, target.AuthInfo.AuthStamp, AUTH_STAMP_SIZE) != 0,
  };
  return ApplyWrite(request, target, readyForAppend);
}

}  // namespace

EFI_STATUS SetVariableCore(CHAR16* VariableName, EFI_GUID* VendorGuid, UINT32 Attributes,
                           UINTN DataSize, void* Data) {
  return WriteVariable(WriteOrigin::Caller, VariableName, VendorGuid, Attributes, DataSize, Data);
}

EFI_STATUS SetFirmwareOwnedVariable(CHAR16* VariableName, EFI_GUID* VendorGuid, UINT32 Attributes,
                                    UINTN DataSize, void* Data) {
  return WriteVariable(WriteOrigin::Firmware, VariableName, VendorGuid, Attributes, DataSize,
                       Data);
}
