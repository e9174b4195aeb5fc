// Which variables a rebuild from the defaults keeps. With the rebuild mode 3,
// a variable without a standard default survives; of those with one, only the
// essential variables do (the others read their default from then on).
#include "maintenance/defaults_rebuild_filter.h"

#include "maintenance/hook_lists.h"
#include "maintenance/keep_filters.h"
#include "store/variable_lookup.h"

BOOLEAN DefaultsRebuildFilter(const void* context, const CHAR16* VariableName,
                              const EFI_GUID* VendorGuid) {
  // The images themselves were copied first, from the rebuild's source.
  if (IsDefaultsImageName(VariableName, VendorGuid)) return 0;
  const auto* rebuild = static_cast<const DefaultsRebuildContext*>(context);
  if (rebuild == nullptr) return 1;
  if ((rebuild->Mode & DEFAULTS_REBUILD_DROP_DEFAULTED) != 0) {
    if (rebuild->StandardDefaults == nullptr) return 1;
    if (FindVariableInStore(VariableName, VendorGuid, nullptr, rebuild->StandardDefaults) == nullptr) {
      return 1;
    }
  }
  if ((rebuild->Mode & DEFAULTS_REBUILD_KEEP_ESSENTIAL) != 0) {
    return MatchesAnyFilter(RecoveryKeepFilters, VariableName, VendorGuid);
  }
  return 0;
}
