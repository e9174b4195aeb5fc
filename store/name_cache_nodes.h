// The pieces of the name cache that its lookups and its rebuild share: which
// bucket a name goes to, which records can be registered, taking and linking
// nodes. Internal to the name cache (name_cache.cpp, name_cache_rebuild.cpp).
#pragma once

#include "store/name_cache.h"

// The bucket of a name whose first character is `first`.
inline UINT32 NameCacheBucketOf(CHAR16 first) {
  if (first >= u'A' && first <= u'Z') return static_cast<UINT32>(first - u'A');
  if (first >= u'a' && first <= u'z') return static_cast<UINT32>(first - u'a');
  return NAME_CACHE_OTHER_BUCKET;
}

// True when a lookup by name can ever match `record` (MatchRecord needs a name
// terminated inside the record and a GUID inside the image): only such records
// are registered.
bool IsFindableRecord(const NvarRecord* record, const VariableStore* store);

// The bucket of a findable head record.
NameCacheList* BucketOfRecord(const NvarRecord* record);

// Counts `record` in its bucket and gives it a node when the pool or the free
// list has one; returns the node, or null.
NameCacheNode* RegisterRecord(NvarRecord* record, UINT32 storeIndex);

// Position of `store` in StoreList, or MAX_STORES when it is not there.
UINT32 StoreIndexOf(const VariableStore* store);

// The node's store, or null when its index no longer names a store.
VariableStore* StoreOfNode(const NameCacheNode* node);

// Empties the index: every bucket and the free list, the pool unused.
void ClearNameCacheIndex();
