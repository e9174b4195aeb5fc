#include "store/delete_record.h"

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
