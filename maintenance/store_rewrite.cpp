// Rewriting a store from a copy, and the store-clean test that decides when to.
#include "maintenance/store_rewrite.h"

#include "maintenance/defaults_origins.h"
#include "maintenance/maintenance_state.h"
#include "maintenance/store_copy.h"
#include "base/base_memory.h"
#include "store/changed_ranges.h"
#include "store/name_cache.h"
#include "store/state_block.h"
#include "store/store_navigation.h"

bool IsReadyForAppend(const VariableStore* store) {
  if (store->LastRecordSize != 0) {
    const auto* last = reinterpret_cast<const NvarRecord*>(store->FreeStart - store->LastRecordSize);
    if (!IsValidRecord(last, store)) return false;
  }
  const UINTN end = AddressOf(store->Base) + store->Size;
  const UINTN free = AddressOf(store->FreeStart);
  // Erased signature and Size where the next record goes.
  if (end - free < 6) return false;
  for (UINTN i = 0; i < 6; ++i) {
    if (store->FreeStart[i] != 0xFF) return false;
  }
  // The next GUID table entry is still erased.
  const UINT8* nextGuid = store->GuidTableTop - GUID_TABLE_ENTRY_SIZE * store->GuidCount;
  if (AddressOf(nextGuid) < AddressOf(store->Base)) return false;
  for (UINTN i = 0; i < 4; ++i) {
    if (nextGuid[i] != 0xFF) return false;
  }
  return true;
}

void RepointDefaultsStores() {
  VariableStateBlock& state = gStateBlock;
  const VariableStore* main = state.MainStore;
  if (main == nullptr) return;
  const UINTN mainStart = AddressOf(main->Base);
  const UINTN mainEnd = mainStart + main->Size;
  for (UINT32 i = 0; i < state.StoreCount; ++i) {
    VariableStore* entry = &state.StoreList[i];
    const CHAR16* origin = gMaintenance.Origins.Name[i];
    const UINTN base = AddressOf(entry->Base);
    if (entry->Flags != (STORE_NON_VOLATILE | STORE_DEFAULTS | STORE_CHECK_EARLIER) ||
        base < mainStart || base > mainEnd || origin == nullptr) {
      continue;
    }
    if (OpenNestedStore(origin, main, entry) == nullptr) {
      // The defaults image is gone: an empty view that finds nothing.
      entry->Base = main->Base;
      entry->Size = 0;
      entry->HeaderSize = 0;
      entry->Ops = nullptr;
      entry->Flags = STORE_NON_VOLATILE | STORE_DEFAULTS | STORE_CHECK_EARLIER;
      InitStoreNavigation(entry);
    }
  }
}

void AfterStoreRewrite(const VariableStore* store) {
  gStateBlock.EnumStoreIndex = 0;
  if (store == gStateBlock.MainStore) RepointDefaultsStores();
  NameCacheRebuild();
}

EFI_STATUS RewriteStore(VariableStore* store, const VariableStore* source,
                        const StoreAccessOps* ops) {
  if (ops == nullptr) return EFI_UNSUPPORTED;
  NoteStoreImageChanged(store->Base);
  EFI_STATUS status = ops->BeginRewrite(ops, store->Base, store->Size);
  if (EFI_ERROR(status)) return status;
  InitStoreNavigation(store);

  const EFI_STATUS copied = CopyStoreVariables(source, store, nullptr, nullptr, nullptr);
  status = ops->EndRewrite(ops, EFI_ERROR(copied) ? 1 : 0, store->Base);
  if (EFI_ERROR(copied) || EFI_ERROR(status)) {
    // Commit failed: fall back to the previous region; the first error stands.
    if (!EFI_ERROR(copied)) (void)ops->EndRewrite(ops, 1, store->Base);
    // The image was emptied and partly refilled: the name cache must not
    // point into it as it was.
    NameCacheRebuild();
    return EFI_ERROR(copied) ? copied : status;
  }
  AfterStoreRewrite(store);
  return status;
}
