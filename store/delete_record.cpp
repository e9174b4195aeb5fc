#include "store/delete_record.h"

#include "store/record_match.h"
#include "store/record_walk.h"

EFI_STATUS DeleteRecord(NvarRecord* head, VariableStore* store) {
  const StoreAccessOps* ops = store->Ops;
  if (ops == nullptr) return EFI_UNSUPPORTED;
  UINT8* flags = &head->Flags;
  if (!ops->BeginWrite(ops, flags, 1)) return EFI_DEVICE_ERROR;
  // One bit cleared: a cut leaves the variable either present or deleted.
  const UINT8 deleted = static_cast<UINT8>(head->Flags & ~NVAR_VALID);
  const BOOLEAN written = ops->WriteRange(ops, flags, 1, &deleted);
  (void)ops->EndWrite(ops, flags, 1);
  return written ? EFI_SUCCESS : EFI_DEVICE_ERROR;
}

EFI_STATUS DeleteVariableRecords(NvarRecord* head, const CHAR16* name, const EFI_GUID* guid,
                                 VariableStore* store) {
  if (store->Ops == nullptr) return EFI_UNSUPPORTED;
  for (NvarRecord* r = NextActiveRecord(head, store); r != nullptr; r = NextActiveRecord(r, store)) {
    if (!MatchRecord(r, name, guid, nullptr, store)) continue;
    const EFI_STATUS status = DeleteRecord(r, store);
    if (EFI_ERROR(status)) return status;
  }
  return DeleteRecord(head, store);
}
