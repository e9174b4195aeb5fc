// The settings that another SMM module keeps by item ID and that are also
// bytes of setup variables: which bytes of which variable each item is.
#pragma once

#include "platform/setting_override_protocol.h"

struct SettingOverrideRow {
  UINT64 ItemId;               // the provider's ID; its address is what the provider is handed
  EFI_GUID VendorGuid;         // of the variable
  const CHAR16* VariableName;  // null in the row that ends the table
  UINT64 Offset;               // first byte of the setting in the variable's data
  UINT64 Length;               // bytes of the setting
};
static_assert(sizeof(SettingOverrideRow) == 48);
static_assert(offsetof(SettingOverrideRow, ItemId) == 0);
static_assert(offsetof(SettingOverrideRow, VendorGuid) == 8);
static_assert(offsetof(SettingOverrideRow, VariableName) == 24);
static_assert(offsetof(SettingOverrideRow, Offset) == 32);
static_assert(offsetof(SettingOverrideRow, Length) == 40);

inline constexpr UINTN SETTING_OVERRIDE_ROWS = 17;

// The rows in the order they are processed, then an all-zero row. The offsets
// into "Setup" and "SaSetup" are those of the same fields in the setup layout
// tables.
extern const SettingOverrideRow SettingOverrideTable[SETTING_OVERRIDE_ROWS + 1];

// Whether `row` is about the variable (name, guid): the same UCS-2 name, case
// and length included, and the same GUID.
bool SettingOverrideRowApplies(const SettingOverrideRow& row, const CHAR16* name,
                               const EFI_GUID* guid);

// Whether the row's bytes lie wholly inside `size` bytes of data.
bool SettingOverrideRowFits(const SettingOverrideRow& row, UINTN size);

// The provider as the SMM configuration table holds it now, or null.
SettingOverrideProtocol* FindSettingOverrideProvider();
