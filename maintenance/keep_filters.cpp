// Filters and extra copies of store rebuilds.
#include "maintenance/keep_filters.h"

#include "maintenance/copy_index.h"
#include "maintenance/hook_lists.h"
#include "maintenance/maintenance_state.h"
#include "maintenance/store_copy.h"
#include "base/base_memory.h"
#include "store/nvram_guids.h"
#include "store/state_block.h"
#include "store/variable_lookup.h"

BOOLEAN MatchesAnyFilter(const KeepPredicate* list, const CHAR16* VariableName,
                         const EFI_GUID* VendorGuid) {
  if (list == nullptr) return 0;
  for (; *list != nullptr; ++list) {
    if ((*list)(VariableName, VendorGuid)) return 1;
  }
  return 0;
}

BOOLEAN KeepListFilter(const void* list, const CHAR16* VariableName, const EFI_GUID* VendorGuid) {
  return MatchesAnyFilter(static_cast<const KeepPredicate*>(list), VariableName, VendorGuid);
}

EFI_STATUS RunExtraCopies(const ExtraCopy* list, VariableGetter getter, VariableCopier copier) {
  if (list == nullptr) return EFI_SUCCESS;
  for (; *list != nullptr; ++list) {
    EFI_STATUS status = (*list)(getter, copier);
    if (EFI_ERROR(status)) return status;
  }
  return EFI_SUCCESS;
}

EFI_STATUS RunReclaimExtraCopies(VariableGetter getter, VariableCopier copier) {
  return RunExtraCopies(ReclaimExtraCopies, getter, copier);
}

EFI_STATUS RunRecoveryExtraCopies(VariableGetter getter, VariableCopier copier) {
  return RunExtraCopies(RecoveryExtraCopies, getter, copier);
}

bool IsDefaultsImageName(const CHAR16* VariableName, const EFI_GUID* VendorGuid) {
  static constexpr CHAR16 kStd[] = u"StdDefaults";
  static constexpr CHAR16 kMfg[] = u"MfgDefaults";
  if (VariableName == nullptr || VendorGuid == nullptr ||
      CompareMem(VendorGuid, &DefaultsVariableGuid, sizeof(EFI_GUID)) != 0) {
    return false;
  }
  auto same = [VariableName](const CHAR16* expected) {
    UINTN i = 0;
    for (; expected[i] != 0; ++i) {
      if (VariableName[i] != expected[i]) return false;
    }
    return VariableName[i] == 0;
  };
  return same(kStd) || same(kMfg);
}

namespace {

bool IsDefaultsStore(const VariableStore& store) { return (store.Flags & STORE_DEFAULTS) != 0; }

// Whether the index of the filtered copy that is running answers: it enters
// the defaults stores at the first question, one walk of each.
bool AskCopyIndex(const CHAR16* VariableName, const EFI_GUID* VendorGuid, bool* backed) {
  CopyIndex* index = gMaintenance.Copy.FilterIndex;
  if (index == nullptr) return false;
  const VariableStateBlock& state = gStateBlock;
  const VariableStore* stores[MAX_STORES];
  UINT32 count = 0;
  for (UINT32 i = 0; i < state.StoreCount; ++i) {
    if (IsDefaultsStore(state.StoreList[i])) stores[count++] = &state.StoreList[i];
  }
  if (!index->EnterDefaults(stores, count)) return false;
  const CopyIndexEntry* entry = index->Find(VariableName, VendorGuid);
  *backed = entry != nullptr && entry->InDefaults();
  return true;
}

}  // namespace

UINT64 DefaultsStoresUsedBytes() {
  const VariableStateBlock& state = gStateBlock;
  UINT64 bytes = 0;
  for (UINT32 i = 0; i < state.StoreCount; ++i) {
    const VariableStore& store = state.StoreList[i];
    if (IsDefaultsStore(store)) bytes += AddressOf(store.FreeStart) - AddressOf(store.Base);
  }
  return bytes;
}

BOOLEAN IsDefaultsBacked(const CHAR16* VariableName, const EFI_GUID* VendorGuid) {
  if (IsDefaultsImageName(VariableName, VendorGuid)) return 1;
  // Inside a filtered copy a walk of every defaults store per question would
  // make the copy quadratic in its records.
  bool backed = false;
  if (AskCopyIndex(VariableName, VendorGuid, &backed)) return backed ? 1 : 0;
  const VariableStateBlock& state = gStateBlock;
  for (UINT32 i = 0; i < state.StoreCount; ++i) {
    const VariableStore* store = &state.StoreList[i];
    if (IsDefaultsStore(*store) &&
        FindVariableInStore(VariableName, VendorGuid, nullptr, store) != nullptr) {
      return 1;
    }
  }
  return 0;
}
