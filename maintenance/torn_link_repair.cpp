// A store that a power cut left with a torn link is compacted before anything
// is appended to it: the copy takes each variable's present value (the chain
// ends at the torn link) and no link to or past the end of the records survives.
#include "maintenance/torn_link_repair.h"

#include "maintenance/store_copy.h"
#include "maintenance/store_rewrite.h"
#include "store/scratch_pool.h"
#include "store/torn_link.h"

EFI_STATUS RepairTornLinks(VariableStore* store) {
  if (store->Ops == nullptr || !HasLinkAtOrPastFreeStart(store)) return EFI_SUCCESS;
  VariableStore compacted{};
  EFI_STATUS status = CopyIntoNewMemoryStore(store, nullptr, nullptr, &compacted, nullptr);
  if (EFI_ERROR(status)) return status;
  status = RewriteStore(store, &compacted, store->Ops);
  ReleaseScratch(compacted.Base);
  return status;
}
