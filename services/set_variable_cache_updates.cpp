// What follows a change to a store: the name cache learns of each new or
// deleted variable, and the defaults views are re-opened after a defaults
// image changed. SetVariable reports every store change here, and nowhere
// else, so that what is derived from the stores has one place to learn it.
#include "services/set_variable_cache_updates.h"

#include "maintenance/store_rewrite.h"
#include "services/set_variable_steps.h"
#include "store/name_cache.h"
#include "store/state_block.h"

namespace {

UINT32 ListIndexOf(const VariableStore* store) {
  return static_cast<UINT32>(store - gStateBlock.StoreList);
}

}  // namespace

void AfterVariableDeleted(const SetVariableRequest& request, const WriteTarget& target) {
  // Only when the deleted occurrence is the one lookups found first; a
  // defaults store ahead of the target keeps answering as before.
  if (target.EffectiveStore == target.Store) {
    NameCacheOnDelete(request.Name, request.Guid, target.Store);
  }
}

void AfterVariableCreated(const WriteTarget& target) {
  // The new record ends at the target store's FreeStart.
  const VariableStore* store = target.Store;
  auto* record = reinterpret_cast<NvarRecord*>(store->FreeStart - store->LastRecordSize);
  if (target.EffectiveHead == nullptr) {
    NameCacheInsert(record, store);
    return;
  }
  // Only a defaults store held the variable. Lookups find the new record
  // first when its store comes earlier in StoreList than that defaults store
  // (the main store ahead of StdDefaults), else the default still shadows it.
  if (ListIndexOf(store) < ListIndexOf(target.EffectiveStore)) {
    NameCacheAddOrReplace(record, store);
  }
}

void AfterDefaultsImageWritten() {
  // The defaults stores are views into the main store's image.
  RepointDefaultsStores();
  NameCacheRebuild();
}
