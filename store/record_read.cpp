// Attributes and value of a variable, read from its records.
#include "store/record_read.h"

#include "base/base_memory.h"
#include "store/nvar_record.h"
#include "store/variable_store.h"
#include "uefi/variable_attributes.h"

EFI_STATUS GetRecordAttributes(const NvarRecord* head, const VariableStore* store,
                               UINT32* attributes) {
  if (head == nullptr || store == nullptr || attributes == nullptr || !IsHeadRecord(head)) {
    return EFI_INVALID_PARAMETER;
  }
  UINT32 result = EFI_VARIABLE_BOOTSERVICE_ACCESS;
  if ((head->Flags & NVAR_RUNTIME) != 0) result |= EFI_VARIABLE_RUNTIME_ACCESS;
  if ((store->Flags & STORE_NON_VOLATILE) != 0) result |= EFI_VARIABLE_NON_VOLATILE;
  if ((head->Flags & NVAR_HW_ERROR_RECORD) != 0) result |= EFI_VARIABLE_HARDWARE_ERROR_RECORD;
  if ((head->Flags & NVAR_AUTH_WRITE) != 0) {
    UINT16 extSize = RecordTrailerSize(head);
    if (extSize != 0) result |= RecordBytes(head)[head->Size - extSize] & NVAR_EXT_AUTH_BITS;
  }
  *attributes = result;
  return EFI_SUCCESS;
}

EFI_STATUS ReadRecordData(NvarRecord* record, UINTN nameSize, UINT32* attributes,
                          UINTN* dataSize, void* buffer, const VariableStore* store) {
  if (record == nullptr || !IsValidRecord(record, store)) return EFI_NOT_FOUND;
  if (attributes != nullptr) {
    // An update record has no attributes to give; the caller's value stays.
    (void)GetRecordAttributes(record, store, attributes);
  }
  UINTN size = 0;
  UINT8* data = GetRecordData(record, nameSize, store, &size);
  if (data == nullptr) return EFI_ABORTED;
  UINTN given = *dataSize;
  *dataSize = size;
  if (given < size) return EFI_BUFFER_TOO_SMALL;
  // A zero-sized value may come with a null buffer; memmove must not see it.
  if (size != 0) CopyMem(buffer, data, size);
  return EFI_SUCCESS;
}
