// The platform's SettingOverrideProtocol on the host: items that a test or the
// tool sets, handed out by GetSettingItem, and a record of every value that
// SetSettingItem is handed, in order. The protocol's functions carry no
// context pointer, so they reach the provider of the active SmmPlatform.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "platform/setting_override_protocol.h"

namespace host {

// One SetSettingItem call as the provider saw it.
struct SettingHandOver {
  UINT64 ItemId;
  const UINT64* ItemAddress;  // the pointer the caller passed
  std::vector<std::uint8_t> Value;
  EFI_STATUS Answer;
};

class SettingOverrideProvider {
 public:
  using Items = std::map<UINT64, std::vector<std::uint8_t>>;

  SettingOverrideProvider();
  SettingOverrideProvider(const SettingOverrideProvider&) = delete;
  SettingOverrideProvider& operator=(const SettingOverrideProvider&) = delete;

  // The interface that goes into the SMM configuration table.
  SettingOverrideProtocol* Protocol() { return &protocol_; }

  // The value GetSettingItem hands out for `id` from now on (any size).
  void SetItem(UINT64 id, std::vector<std::uint8_t> value) { items_[id] = std::move(value); }
  void RemoveItem(UINT64 id) { items_.erase(id); }
  const Items& ItemValues() const { return items_; }
  // SetSettingItem of `id` answers EFI_WRITE_PROTECTED and keeps the item as it is.
  void Refuse(UINT64 id) { refused_.insert(id); }

  const std::vector<SettingHandOver>& Received() const { return received_; }
  // The item IDs of every GetSettingItem call, in order.
  const std::vector<UINT64>& Reads() const { return reads_; }
  void ClearRecords() {
    received_.clear();
    reads_.clear();
  }

  // The members, as the protocol's functions call them.
  //   GetSettingItem: EFI_INVALID_PARAMETER for a null pointer, EFI_NOT_FOUND
  //   for an item without a value. SetSettingItem: EFI_INVALID_PARAMETER for a
  //   null ID or a null value of nonzero size, EFI_WRITE_PROTECTED for a
  //   refused item; otherwise the value becomes the item's.
  EFI_STATUS GetSettingItem(const UINT64* itemId, VOID** value, UINTN* valueSize);
  EFI_STATUS SetSettingItem(const UINT64* itemId, const VOID* value, UINTN valueSize);

 private:
  static EFI_STATUS EFIAPI GetSettingItemEntry(const UINT64* itemId, VOID** value,
                                               UINTN* valueSize);
  static EFI_STATUS EFIAPI SetSettingItemEntry(const UINT64* itemId, const VOID* value,
                                               UINTN valueSize);

  SettingOverrideProtocol protocol_;
  Items items_;
  std::set<UINT64> refused_;
  std::vector<SettingHandOver> received_;
  std::vector<UINT64> reads_;
};

}  // namespace host
