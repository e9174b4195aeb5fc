#include "vendor_policies/setting_override_set.h"

#include "services/set_variable_parameters.h"
#include "uefi/variable_attributes.h"
#include "vendor_policies/setting_override_table.h"

namespace {

// Writes whose Data is not the variable's value from byte 0 on.
constexpr UINT32 kNotWholeValue =
    EFI_VARIABLE_APPEND_WRITE | EFI_VARIABLE_TIME_BASED_AUTHENTICATED_WRITE_ACCESS;

}  // namespace

EFI_STATUS OverrideSetHook(CHAR16* VariableName, EFI_GUID* VendorGuid, UINT32 Attributes,
                           UINTN DataSize, void* Data, EFI_STATUS WriteStatus) {
  if (EFI_ERROR(WriteStatus) || Data == nullptr || (Attributes & kNotWholeValue) != 0 ||
      IsDeleteRequest(Attributes, DataSize)) {
    return EFI_SUCCESS;
  }
  SettingOverrideProtocol* provider = FindSettingOverrideProvider();
  if (provider == nullptr) return EFI_SUCCESS;
  for (UINTN i = 0; i < SETTING_OVERRIDE_ROWS && SettingOverrideTable[i].VariableName != nullptr;
       ++i) {
    const SettingOverrideRow& row = SettingOverrideTable[i];
    if (!SettingOverrideRowApplies(row, VariableName, VendorGuid) ||
        !SettingOverrideRowFits(row, DataSize)) {
      continue;
    }
    const EFI_STATUS answer = provider->SetSettingItem(
        &row.ItemId, static_cast<const UINT8*>(Data) + row.Offset, row.Length);
    if (answer == EFI_WRITE_PROTECTED) {
      // The provider keeps its own value; asking for it again is part of its
      // contract, what it answers is of no use here.
      VOID* value = nullptr;
      UINTN valueSize = 0;
      (void)provider->GetSettingItem(&row.ItemId, &value, &valueSize);
    }
  }
  return EFI_SUCCESS;
}
