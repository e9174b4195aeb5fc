/*
 * Keeps at most one entry per GUID and mirrors the entry array's address and length into two
 * fields that belong to the publishing table. Install searches by GUID to replace, remove or
 * append, and calls Publish on the paths that changed something; Find and SizeGiven search the
 * same data. Entries and sizes share their indexes, so an insertion or removal has to touch both
 * vectors.
 */
#include "host/smm/configuration_table.h"

namespace host {

ConfigurationTable::ConfigurationTable(UINTN& count, EFI_CONFIGURATION_TABLE*& entries)
    : publishedCount_(count), publishedEntries_(entries) {
  Publish();
}

void ConfigurationTable::Publish() {
  // Appending can move the vector's storage, so the address is published again along with the
  // count; an empty table publishes null.
  publishedCount_ = entries_.size();
  publishedEntries_ = entries_.empty() ? nullptr : entries_.data();
}

EFI_STATUS ConfigurationTable::Install(const EFI_GUID* guid, void* table, UINTN tableSize) {
  if (guid == nullptr) return EFI_INVALID_PARAMETER;
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    if (!GuidEquals(entries_[i].VendorGuid, *guid)) continue;
    if (table == nullptr) {
      entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(i));
      sizes_.erase(sizes_.begin() + static_cast<std::ptrdiff_t>(i));
    } else {
      entries_[i].VendorTable = table;
      sizes_[i] = tableSize;
    }
    Publish();
    return EFI_SUCCESS;
  }
  if (table == nullptr) return EFI_NOT_FOUND;
  entries_.push_back(EFI_CONFIGURATION_TABLE{*guid, table});
  sizes_.push_back(tableSize);
  Publish();
  return EFI_SUCCESS;
}

std::optional<void*> ConfigurationTable::Find(const EFI_GUID& guid) const {
  for (const EFI_CONFIGURATION_TABLE& entry : entries_) {
    if (GuidEquals(entry.VendorGuid, guid)) return entry.VendorTable;
  }
  return std::nullopt;
}

std::optional<UINTN> ConfigurationTable::SizeGiven(const EFI_GUID& guid) const {
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    if (GuidEquals(entries_[i].VendorGuid, guid)) return sizes_[i];
  }
  return std::nullopt;
}

}  // namespace host
