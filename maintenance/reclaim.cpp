// The reclaim that SetVariable runs on a store that cannot take a write.
#include "maintenance/reclaim.h"

#include "base/base_memory.h"
#include "maintenance/hook_lists.h"
#include "maintenance/keep_filters.h"
#include "maintenance/status_codes.h"
#include "maintenance/store_recovery.h"
#include "maintenance/store_rewrite.h"
#include "store/changed_ranges.h"
#include "store/record_walk.h"
#include "store/scratch_pool.h"
#include "store/store_navigation.h"
#include "store/write_head_record.h"
#include "uefi/variable_attributes.h"

namespace {

constexpr UINTN kSmallValue = 1024;
constexpr UINTN kSmallGrowth = 512;

// Builds the compacted image; pass 2 keeps only what the keep filters accept.
EFI_STATUS BuildCompacted(const ReclaimRequest& request, int pass, VariableStore* temporary) {
  if (pass == 1) return CopyIntoNewMemoryStore(request.Store, nullptr, nullptr, temporary, nullptr);
  return CopyIntoNewMemoryStore(request.Store, KeepListFilter, ReclaimKeepFilters, temporary,
                                RunReclaimExtraCopies);
}

// Variables in a compacted copy: one active head record each, in one walk.
UINT32 CountVariables(const VariableStore* compacted) {
  UINT32 count = 0;
  for (const NvarRecord* r = FirstActiveRecord(compacted); r != nullptr;
       r = NextActiveRecord(r, compacted)) {
    ++count;
  }
  return count;
}

// Reads the store back from its medium, whatever its image holds now.
void ReloadStore(VariableStore* store) {
  const StoreAccessOps* ops = store->Ops;
  NoteStoreImageChanged(store->Base);
  (void)ops->Load(ops, store->Base, store->Size, 0, &store->HeaderSize);
  InitStoreNavigation(store);
  FinishStoreScan(store);
  AfterStoreRewrite(store);
}

EFI_STATUS WriteNewValue(const ReclaimRequest& request, VariableStore* temporary) {
  return WriteHeadRecord(request.Name, request.Guid, request.Attributes, request.DataSize,
                         request.Data, temporary, nullptr, request.AuthInfo, request.ExistingData,
                         request.ExistingSize);
}

}  // namespace

bool ReclaimMayDropVariables(const ReclaimRequest& request) {
  // An append's new value is the existing one followed by Data: it grows by
  // DataSize. Judged by DataSize alone, an append as long as the value it
  // extends would count as not growing and could cost every other variable.
  const bool append = (request.Attributes & EFI_VARIABLE_APPEND_WRITE) != 0;
  const UINT64 newSize = append ? UINT64{request.ExistingSize} + request.DataSize
                                : UINT64{request.DataSize};
  // Unsigned on purpose: a value that shrinks counts as growing a lot.
  const UINT64 growth = newSize - request.ExistingSize;
  return newSize < kSmallValue || growth < kSmallGrowth ||
         MatchesAnyFilter(ReclaimEssentialFilters, request.Name, request.Guid) != 0;
}

EFI_STATUS ReclaimForWrite(const ReclaimRequest& request) {
  VariableStore* store = request.Store;
  EFI_STATUS status = request.Status;
  // Hide the old value from the copy; only the memory image changes.
  NvarRecord* hidden = request.WritableHead;
  NvarRecord hiddenHeader{};
  bool rewriteFailed = false;
  if (hidden != nullptr) {
    hidden->Flags ^= NVAR_VALID;
    hiddenHeader = *hidden;
  }

  UINT32 keptByFirstPass = 0;  // the variables the second pass is measured against
  for (int pass = 1; pass <= 2; ++pass) {
    VariableStore temporary{};
    EFI_STATUS built = BuildCompacted(request, pass, &temporary);
    if (EFI_ERROR(built)) {
      if (temporary.Base != nullptr) ReleaseScratch(temporary.Base);
      if (!EFI_ERROR(status)) status = built;
      break;
    }
    const UINT32 kept = CountVariables(&temporary);
    if (pass == 1) keptByFirstPass = kept;
    EFI_STATUS written = WriteNewValue(request, &temporary);
    if (written == EFI_OUT_OF_RESOURCES) {
      ReleaseScratch(temporary.Base);
      status = EFI_OUT_OF_RESOURCES;
      if (pass == 1 && ReclaimMayDropVariables(request)) continue;
      break;
    }
    if (!EFI_ERROR(written)) {
      written = RewriteStore(store, &temporary, store->Ops);
      rewriteFailed = EFI_ERROR(written);
    }
    ReleaseScratch(temporary.Base);
    if (!EFI_ERROR(written)) {
      // The platform stays bootable, but the variables are gone: say so.
      if (pass == 2 && kept < keptByFirstPass) ReportReclaimDroppedVariables(keptByFirstPass - kept);
      return written;
    }
    status = written;
    break;
  }

  // A failed rewrite leaves in the image what was read back from the region
  // being filled, or part of the compacted copy with the new value in it, and
  // the recovery below would merge that back into the store as if memory held
  // it: the failed value, or variables long deleted. The store as it was is
  // still on flash (memory equalled flash before the reclaim), so read it back.
  // Otherwise the hidden record is shown again while the image still holds it.
  if (rewriteFailed) {
    ReloadStore(store);
  } else if (hidden != nullptr && CompareMem(hidden, &hiddenHeader, sizeof(hiddenHeader)) == 0) {
    hidden->Flags ^= NVAR_VALID;
  }
  (void)VerifyAndRecoverStore(store);
  return status;
}
