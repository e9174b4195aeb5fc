// GetVariable: hooks first, then the lookup across StoreList.
#include "services/get_variable.h"

#include "services/hook_dispatch.h"
#include "store/driver_flags.h"
#include "services/hook_lists.h"
#include "store/record_read.h"
#include "store/variable_lookup.h"

EFI_STATUS EFIAPI GetVariable(CHAR16* VariableName, EFI_GUID* VendorGuid, UINT32* Attributes,
                              UINTN* DataSize, void* Data) {
  // DataSize is tested before it is dereferenced. Null Data with a size of 0 is accepted, which
  // lets a caller ask for the size alone.
  if (VariableName == nullptr || VendorGuid == nullptr || DataSize == nullptr ||
      (Data == nullptr && *DataSize != 0)) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_STATUS status =
      RunGetVariableHooks(GetVariableHooks, VariableName, VendorGuid, Attributes, DataSize, Data);
  // Any other status is final, errors included: a hook's EFI_NOT_FOUND hides the variable even if
  // a store holds it.
  if (status != EFI_UNSUPPORTED) return status;
  return GetVariableCore(VariableName, VendorGuid, Attributes, DataSize, Data);
}

EFI_STATUS GetVariableCore(const CHAR16* VariableName, const EFI_GUID* VendorGuid,
                           UINT32* Attributes, UINTN* DataSize, void* Data) {
  // The name is checked here too: hooks and policies call the core directly.
  if (VariableName == nullptr || VendorGuid == nullptr || DataSize == nullptr ||
      (Data == nullptr && *DataSize != 0)) {
    return EFI_INVALID_PARAMETER;
  }
  UINTN nameSize = 0;
  NvarRecord* head = nullptr;
  NvarRecord* current = nullptr;
  VariableStore* store = nullptr;
  // Yields two records for one variable: the runtime flag and the attributes are taken from head,
  // the data from current.
  if (!FindVariable(VariableName, VendorGuid, &nameSize, &head, &current, &store, nullptr,
                    nullptr, nullptr)) {
    return EFI_NOT_FOUND;
  }
  // Tested before the read, so a hidden variable discloses neither its size nor its data.
  if (RuntimeFilterInForce() && (head->Flags & NVAR_RUNTIME) == 0) return EFI_NOT_FOUND;

  EFI_STATUS status = ReadRecordData(current, nameSize, nullptr, DataSize, Data, store);
  // A short buffer is not final yet. For a 4-byte value queried with *DataSize 0, the attributes
  // are still filled in below before EFI_BUFFER_TOO_SMALL is returned.
  if (EFI_ERROR(status) && status != EFI_BUFFER_TOO_SMALL) return status;
  if (Attributes != nullptr) {
    EFI_STATUS attributeStatus = GetRecordAttributes(head, store, Attributes);
    // This error replaces the read's status, so the caller's buffer may already hold the data when
    // the call fails.
    if (EFI_ERROR(attributeStatus)) return attributeStatus;
  }
  return status;
}
