#include "vendor_policies/setting_override_get.h"

#include "base/base_memory.h"
#include "services/get_variable.h"
#include "vendor_policies/setting_override_table.h"

EFI_STATUS ApplySettingOverrides(const CHAR16* VariableName, const EFI_GUID* VendorGuid,
                                 UINT32* Attributes, UINTN* DataSize, void* Data, bool* applied) {
  *applied = false;
  SettingOverrideProtocol* provider = FindSettingOverrideProvider();
  if (provider == nullptr) return EFI_UNSUPPORTED;
  bool read = false;
  for (UINTN i = 0; i < SETTING_OVERRIDE_ROWS && SettingOverrideTable[i].VariableName != nullptr;
       ++i) {
    const SettingOverrideRow& row = SettingOverrideTable[i];
    if (!SettingOverrideRowApplies(row, VariableName, VendorGuid)) continue;
    if (!read) {
      // A failed read leaves the caller's size alone: the core lookup that
      // answers next must see the buffer the caller has, not the size needed.
      UINTN size = *DataSize;
      if (EFI_ERROR(GetVariableCore(VariableName, VendorGuid, Attributes, &size, Data))) {
        return EFI_UNSUPPORTED;
      }
      *DataSize = size;
      read = true;
    }
    VOID* value = nullptr;
    UINTN valueSize = 0;
    if (EFI_ERROR(provider->GetSettingItem(&row.ItemId, &value, &valueSize))) continue;
    // *DataSize is no larger than the caller's buffer after a successful read.
    if (value == nullptr || valueSize != row.Length || !SettingOverrideRowFits(row, *DataSize)) {
      continue;
    }
    CopyMem(static_cast<UINT8*>(Data) + row.Offset, value, row.Length);
    *applied = true;
  }
  return read ? EFI_SUCCESS : EFI_UNSUPPORTED;
}

EFI_STATUS OverrideGetHook(CHAR16* VariableName, EFI_GUID* VendorGuid, UINT32* Attributes,
                           UINTN* DataSize, void* Data) {
  bool applied = false;
  const EFI_STATUS status =
      ApplySettingOverrides(VariableName, VendorGuid, Attributes, DataSize, Data, &applied);
  return !EFI_ERROR(status) && applied ? EFI_SUCCESS : EFI_UNSUPPORTED;
}
