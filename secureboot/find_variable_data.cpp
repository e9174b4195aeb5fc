// FindVariableData: GetVariableCore's lookup, answering with the stored bytes
// instead of a copy.
#include "secureboot/find_variable_data.h"

#include "store/record_read.h"
#include "store/variable_lookup.h"

EFI_STATUS FindVariableData(const CHAR16* name, const EFI_GUID* guid, UINT32* attributes,
                            const UINT8** data, UINTN* dataSize) {
  if (data == nullptr || dataSize == nullptr) return EFI_INVALID_PARAMETER;
  UINTN nameSize = 0;
  NvarRecord* head = nullptr;
  NvarRecord* current = nullptr;
  VariableStore* store = nullptr;
  // The lookup yields two records: the data is read through `current`, the attributes through
  // `head`. Its nameSize and store are needed for both steps below.
  if (!FindVariable(name, guid, &nameSize, &head, &current, &store, nullptr, nullptr, nullptr)) {
    return EFI_NOT_FOUND;
  }
  UINTN size = 0;
  const UINT8* value = GetRecordData(current, nameSize, store, &size);
  if (value == nullptr) return EFI_NOT_FOUND;
  // Done before the outputs are written, so a failure here leaves *data and *dataSize as the
  // caller had them.
  if (attributes != nullptr) {
    const EFI_STATUS status = GetRecordAttributes(head, store, attributes);
    if (EFI_ERROR(status)) return status;
  }
  *data = value;
  *dataSize = size;
  return EFI_SUCCESS;
}
