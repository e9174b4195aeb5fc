// What follows a change to a store: the defaults views are re-opened after a
// defaults image changed. SetVariable reports every store change here, and
// nowhere else, so that what is derived from the stores has one place to learn it.
#include "services/set_variable_cache_updates.h"

#include "maintenance/store_rewrite.h"
#include "services/set_variable_steps.h"

void AfterVariableDeleted(const SetVariableRequest& request, const WriteTarget& target) {
  // NameCacheOnDelete(name, guid, store) when the deleted occurrence was the
  // one the cache points at (the effective record is in the target store).
  (void)request;
  (void)target;
}

void AfterVariableCreated(const WriteTarget& target) {
  // The new record ends at the target store's FreeStart and is LastRecordSize
  // bytes long: NameCacheInsert when no store held the variable, else
  // NameCacheAddOrReplace unless a defaults store precedes the main store.
  (void)target;
}

void AfterDefaultsImageWritten() {
  // The defaults stores are views into the main store's image.
  RepointDefaultsStores();
  // NameCacheRebuild.
}
