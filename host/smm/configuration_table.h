// A configuration table of (GUID, pointer) entries whose count and entry array
// are mirrored into the table that publishes them (the SMST's
// NumberOfTableEntries and SmmConfigurationTable, or the system table's pair)
// after every change, as a firmware core keeps them.
#pragma once

#include <optional>
#include <vector>

#include "uefi/system_tables.h"

namespace host {

class ConfigurationTable {
 public:
  // `count` and `entries` are the publishing table's fields; they must outlive
  // this object.
  ConfigurationTable(UINTN& count, EFI_CONFIGURATION_TABLE*& entries);
  ConfigurationTable(const ConfigurationTable&) = delete;
  ConfigurationTable& operator=(const ConfigurationTable&) = delete;

  // SmmInstallConfigurationTable: adds an entry for `guid`, replaces the pointer
  // of an existing one, or removes it when `table` is null. `tableSize` is kept
  // for the platform's checks.
  //   EFI_INVALID_PARAMETER  null `guid`
  //   EFI_NOT_FOUND          removal of a GUID that has no entry
  EFI_STATUS Install(const EFI_GUID* guid, void* table, UINTN tableSize);

  // The entry's pointer, as a driver's search by GUID finds it.
  std::optional<void*> Find(const EFI_GUID& guid) const;
  std::optional<UINTN> SizeGiven(const EFI_GUID& guid) const;  // tableSize of the last install
  std::size_t Count() const { return entries_.size(); }

 private:
  void Publish();

  UINTN& publishedCount_;
  EFI_CONFIGURATION_TABLE*& publishedEntries_;
  std::vector<EFI_CONFIGURATION_TABLE> entries_;
  std::vector<UINTN> sizes_;  // parallel to entries_
};

}  // namespace host
