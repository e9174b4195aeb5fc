// Looking names up in the name cache and keeping it current between rebuilds.
#include "store/name_cache.h"

#include "store/name_cache_filter.h"
#include "store/name_cache_nodes.h"
#include "store/record_match.h"
#include "store/record_walk.h"
#include "store/state_block.h"
#include "store/store_state.h"
#include "store/variable_lookup.h"

namespace {

struct NodeSearch {
  NameCacheNode* Node;
  VariableStore* Store;
  bool Inconclusive;
};

// The node naming (`name`, `guid`). `activeOnly`: a node whose record is no
// longer active makes the search inconclusive instead of matching.
NodeSearch FindNode(const CHAR16* name, const EFI_GUID* guid, UINTN* nameSize, bool activeOnly) {
  NameCacheList& bucket = gStoreState.Names.Buckets[NameCacheBucketOf(name[0])];
  const NameCacheKey key(name);
  UINT64 walked = 0;
  bool stale = false;
  for (NameCacheNode* node = key.NextAdmitted(bucket.First, walked); node != nullptr;
       node = key.NextAdmitted(node->Next, walked)) {
    VariableStore* store = StoreOfNode(node);
    if (store == nullptr || !IsValidRecord(node->Head, store) ||
        (activeOnly && !IsActiveRecord(node->Head))) {
      stale = true;
      continue;
    }
    if (MatchRecord(node->Head, name, guid, nameSize, store)) return {node, store, false};
  }
  return {nullptr, nullptr, stale || walked < bucket.Count};
}

void PointNodeAt(NameCacheNode* node, NvarRecord* record, UINT32 storeIndex) {
  node->Head = record;
  node->Current = nullptr;
  node->StoreIndex = storeIndex;
}

}  // namespace

bool NameCachePresent() { return gStoreState.Names.PoolBase != nullptr; }

void NameCacheEnable(void* pool, UINT64 size) {
  NameCache& cache = gStoreState.Names;
  cache = {};
  cache.PoolBase = static_cast<UINT8*>(pool);
  cache.PoolSize = pool == nullptr ? 0 : size;
}

void NameCacheDrop() { gStoreState.Names = {}; }

NameCacheNode* NameCacheLookup(const CHAR16* name, const EFI_GUID* guid, UINTN* nameSize,
                               VariableStore** store, bool* incomplete) {
  if (!NameCachePresent() || name == nullptr || guid == nullptr) {
    if (incomplete != nullptr) *incomplete = true;
    return nullptr;
  }
  const NodeSearch found = FindNode(name, guid, nameSize, true);
  if (incomplete != nullptr) *incomplete = found.Inconclusive;
  NameCacheNode* node = found.Node;
  if (node == nullptr) return nullptr;
  if (store != nullptr) *store = found.Store;
  // From the last known current record: the updates appended since are found
  // without walking the chain from its head again. Should that record no
  // longer validate, the walk from the head decides.
  NvarRecord* current = nullptr;
  if (node->Current != nullptr) {
    current = FindCurrentRecordFrom(node->Head, node->Current, found.Store);
  }
  if (current == nullptr) current = FindCurrentRecord(node->Head, found.Store);
  node->Current = current;
  return node;
}

bool NameCacheFirstOccurrence(const CHAR16* name, const EFI_GUID* guid, NvarRecord** head,
                              UINT32* storeIndex) {
  if (!NameCachePresent() || name == nullptr || guid == nullptr) return false;
  const NameCacheNode* node = FindNode(name, guid, nullptr, true).Node;
  if (node == nullptr) return false;
  *head = node->Head;
  *storeIndex = node->StoreIndex;
  return true;
}

void NameCacheInsert(NvarRecord* record, const VariableStore* store) {
  if (!NameCachePresent() || record == nullptr || !IsFindableRecord(record, store)) return;
  (void)RegisterRecord(record, StoreIndexOf(store));
}

void NameCacheAddOrReplace(NvarRecord* record, const VariableStore* store) {
  if (!NameCachePresent() || record == nullptr || !IsFindableRecord(record, store)) return;
  NameCacheList* bucket = BucketOfRecord(record);
  for (NameCacheNode* node = bucket->First; node != nullptr; node = node->Next) {
    const VariableStore* nodeStore = StoreOfNode(node);
    if (nodeStore == nullptr || !IsValidRecord(node->Head, nodeStore)) continue;
    if (IsSameLookupKey(node->Head, nodeStore, record, store)) {
      PointNodeAt(node, record, StoreIndexOf(store));
      return;
    }
  }
  (void)RegisterRecord(record, StoreIndexOf(store));
}

void NameCacheOnDelete(const CHAR16* name, const EFI_GUID* guid, const VariableStore* store) {
  if (!NameCachePresent() || name == nullptr || guid == nullptr) return;
  NameCacheNode* node = FindNode(name, guid, nullptr, false).Node;
  if (node == nullptr) return;
  // The occurrence a lookup finds now: a defaults store's value, or none. A
  // delete clears every copy its store holds, so that store is not searched
  // again: it is the main store, by far the largest.
  const VariableStateBlock& state = gStateBlock;
  for (UINT32 i = 0; i < state.StoreCount; ++i) {
    if (&state.StoreList[i] == store) continue;
    NvarRecord* record = FindVariableInStore(name, guid, nullptr, &state.StoreList[i]);
    if (record != nullptr) {
      PointNodeAt(node, record, i);
      return;
    }
  }
  NameCacheRemove(node);
}
