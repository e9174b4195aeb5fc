// A configuration table searched as a driver searches it: entry by entry,
// comparing GUIDs, through the count and array the table publishes.
#pragma once

#include <optional>

#include "uefi/system_tables.h"

namespace host_test {

inline std::optional<void*> FindTable(UINTN count, const EFI_CONFIGURATION_TABLE* entries,
                                      const EFI_GUID& guid) {
  for (UINTN i = 0; i < count; ++i) {
    if (GuidEquals(entries[i].VendorGuid, guid)) return entries[i].VendorTable;
  }
  return std::nullopt;
}

inline std::optional<void*> FindSystemTable(const EFI_SYSTEM_TABLE& system, const EFI_GUID& guid) {
  return FindTable(system.NumberOfTableEntries, system.ConfigurationTable, guid);
}

}  // namespace host_test
