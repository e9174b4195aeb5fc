/*
 * Serves setting items from a map and records what callers ask for and hand over. Calls through
 * the protocol enter the static functions, which forward to the provider of the active platform,
 * or answer EFI_NOT_READY when there is none.
 */
#include "host/smm/setting_override_provider.h"

#include "host/smm/smm_platform.h"

namespace host {

SettingOverrideProvider::SettingOverrideProvider()
    : protocol_{&SettingOverrideProvider::GetSettingItemEntry,
                &SettingOverrideProvider::SetSettingItemEntry} {}

EFI_STATUS SettingOverrideProvider::GetSettingItem(const UINT64* itemId, VOID** value,
                                                   UINTN* valueSize) {
  if (itemId == nullptr || value == nullptr || valueSize == nullptr) return EFI_INVALID_PARAMETER;
  // Recorded before the lookup, so reads of items without a value are listed too.
  reads_.push_back(*itemId);
  // The caller receives a pointer into the stored vector, not a copy; it goes stale when the item
  // is replaced or removed.
  auto item = items_.find(*itemId);
  if (item == items_.end()) return EFI_NOT_FOUND;
  *value = item->second.data();
  *valueSize = item->second.size();
  return EFI_SUCCESS;
}

EFI_STATUS SettingOverrideProvider::SetSettingItem(const UINT64* itemId, const VOID* value,
                                                   UINTN valueSize) {
  if (itemId == nullptr || (value == nullptr && valueSize != 0)) return EFI_INVALID_PARAMETER;
  const auto* bytes = static_cast<const std::uint8_t*>(value);
  // A null value of size 0 yields an empty vector. It is stored as an item of zero bytes, so a
  // later GetSettingItem succeeds with size 0.
  std::vector<std::uint8_t> copy(bytes, bytes + valueSize);
  const EFI_STATUS answer = refused_.count(*itemId) != 0 ? EFI_WRITE_PROTECTED : EFI_SUCCESS;
  // Refused values are recorded as well. The record takes its own copy, which leaves this one free
  // to be moved into the item.
  received_.push_back({*itemId, itemId, copy, answer});
  if (answer == EFI_SUCCESS) items_[*itemId] = std::move(copy);
  return answer;
}

EFI_STATUS EFIAPI SettingOverrideProvider::GetSettingItemEntry(const UINT64* itemId, VOID** value,
                                                               UINTN* valueSize) {
  SmmPlatform* platform = SmmPlatform::Active();
  if (platform == nullptr) return EFI_NOT_READY;
  return platform->SettingOverride().GetSettingItem(itemId, value, valueSize);
}

EFI_STATUS EFIAPI SettingOverrideProvider::SetSettingItemEntry(const UINT64* itemId,
                                                               const VOID* value,
                                                               UINTN valueSize) {
  SmmPlatform* platform = SmmPlatform::Active();
  if (platform == nullptr) return EFI_NOT_READY;
  return platform->SettingOverride().SetSettingItem(itemId, value, valueSize);
}

}  // namespace host
