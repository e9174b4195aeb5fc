#include "vendor_policies/control_variable.h"

#include "services/get_variable.h"

bool ReadControlVariable(const CHAR16* name, const EFI_GUID* guid, UINT8* buffer, UINTN capacity,
                         UINTN needed, UINT32* attributes) {
  UINTN size = capacity;
  if (EFI_ERROR(GetVariableCore(name, guid, attributes, &size, buffer))) return false;
  return size >= needed;
}
