// SettingOverrideProtocol: the interface of another SMM module that keeps the
// authoritative values of some platform settings, each named by a 64-bit item
// ID. It is registered in the SMM configuration table, not in the protocol
// database, and may come or go at any time: callers look it up at every use.
// Only its first two functions are used; a provider's table may go on with
// members of its own.
#pragma once

#include "uefi/efi_guid.h"
#include "uefi/efi_status.h"

inline constexpr EFI_GUID SettingOverrideProtocolGuid =
    MakeGuid("8D4982D8-EB15-4F44-ABE9-E6075FE06B15");

// The provider's current value of item *ItemId: on EFI_SUCCESS *Value points at
// the provider's own copy, *ValueSize bytes long. Any error means that the
// provider has no value for the item.
using SETTING_OVERRIDE_GET_SETTING_ITEM = EFI_STATUS(EFIAPI*)(const UINT64* ItemId, VOID** Value,
                                                             UINTN* ValueSize);

// Hands the provider ValueSize bytes at Value as the item's new value.
// EFI_WRITE_PROTECTED when it refuses the value; other results carry nothing.
using SETTING_OVERRIDE_SET_SETTING_ITEM = EFI_STATUS(EFIAPI*)(const UINT64* ItemId,
                                                             const VOID* Value, UINTN ValueSize);

struct SettingOverrideProtocol {
  SETTING_OVERRIDE_GET_SETTING_ITEM GetSettingItem;
  SETTING_OVERRIDE_SET_SETTING_ITEM SetSettingItem;
};
static_assert(sizeof(SettingOverrideProtocol) == 16);
static_assert(offsetof(SettingOverrideProtocol, SetSettingItem) == 8);
