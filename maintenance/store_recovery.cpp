// Bringing a store back in line with its medium.
#include "maintenance/store_recovery.h"

#include "maintenance/hook_lists.h"
#include "maintenance/keep_filters.h"
#include "maintenance/store_copy.h"
#include "base/base_memory.h"
#include "maintenance/store_rewrite.h"
#include "store/changed_ranges.h"
#include "store/name_cache.h"
#include "store/scratch_pool.h"
#include "store/store_navigation.h"

EFI_STATUS VerifyAndRecoverStore(VariableStore* store) {
  if (store == nullptr || store->Ops == nullptr) return EFI_UNSUPPORTED;
  const StoreAccessOps* ops = store->Ops;
  EFI_STATUS status = ops->VerifyMedium(ops, store->Base);
  if (!EFI_ERROR(status)) return EFI_SUCCESS;
  bool changed = status == EFI_MEDIA_CHANGED;

  // Keep what memory holds, then reload from the medium.
  VariableStore copy;
  status = CreateMemoryStore(&copy, store->Size, store->HeaderSize, store->Flags);
  if (EFI_ERROR(status)) return status;
  CopyMem(copy.Base, store->Base, store->Size);
  InitStoreNavigation(&copy);
  FinishStoreScan(&copy);

  NoteStoreImageChanged(store->Base);
  status = ops->Load(ops, store->Base, store->Size, 0, &store->HeaderSize);
  if (EFI_ERROR(status)) {
    ReleaseScratch(copy.Base);
    NameCacheRebuild();  // the image may hold anything now
    return status;
  }
  if (status == EFI_WARN_WRITE_FAILURE) changed = false;  // nothing on flash to prefer
  InitStoreNavigation(store);
  FinishStoreScan(store);

  // After a change from outside, flash wins and only the essential
  // memory-only variables come back; otherwise everything flash lacks does.
  status = changed ? CopyStoreVariables(&copy, store, KeepListFilter, RecoveryKeepFilters,
                                        RunRecoveryExtraCopies)
                   : CopyStoreVariables(&copy, store, nullptr, nullptr, nullptr);
  if (EFI_ERROR(status)) status = RewriteStore(store, &copy, store->Ops);
  ReleaseScratch(copy.Base);
  if (EFI_ERROR(status)) {
    NameCacheRebuild();  // the image was reloaded all the same
    return status;
  }

  AfterStoreRewrite(store);
  return changed ? EFI_WARN_STALE_DATA : EFI_WARN_WRITE_FAILURE;
}
