// Buckets, nodes and record identity of the name cache.
#include "store/name_cache_nodes.h"

#include "base/base_memory.h"
#include "store/name_cache_filter.h"
#include "store/record_match.h"
#include "store/state_block.h"
#include "store/store_state.h"
#include "store/stored_name.h"

namespace {

// Keeps the name cache's nodes in doubly linked lists, one for each bucket plus a free list, with
// all nodes carved from one pool. RegisterRecord counts a record, takes a node and appends it, so
// a bucket keeps registration order. NameCacheRemove unlinks a node and moves it to the free list,
// where TakeNode finds it once the pool is used up. Append leaves Count alone, so its callers
// adjust it.
void Append(NameCacheList* list, NameCacheNode* node) {
  node->Next = nullptr;
  node->Previous = list->Last;
  if (list->Last != nullptr) {
    list->Last->Next = node;
  } else {
    list->First = node;
  }
  list->Last = node;
}

// A node from the unused pool, else the last released one, else null.
NameCacheNode* TakeNode() {
  NameCache& cache = gStoreState.Names;
  // While the pool lasts, nodes come out at adjacent rising addresses, which lets the rebuild
  // number them by pool index.
  if (cache.PoolUsed + sizeof(NameCacheNode) <= cache.PoolSize) {
    auto* node = reinterpret_cast<NameCacheNode*>(cache.PoolBase + cache.PoolUsed);
    cache.PoolUsed += sizeof(NameCacheNode);
    return node;
  }
  NameCacheList& free = cache.Free;
  NameCacheNode* node = free.Last;
  if (node == nullptr) return nullptr;
  free.Last = node->Previous;
  if (free.Last != nullptr) {
    free.Last->Next = nullptr;
  } else {
    free.First = nullptr;
  }
  --free.Count;
  return node;
}

}  // namespace

bool IsFindableRecord(const NvarRecord* record, const VariableStore* store) {
  return StoredName(record).Length() >= 0 && RecordGuid(record, store) != nullptr;
}

NameCacheList* BucketOfRecord(const NvarRecord* record) {
  const StoredName name(record);
  // A name without room or with an empty first character gives 0 and lands in the other bucket;
  // "boot" and "Boot" share bucket 1.
  const CHAR16 first = name.Room() > 0 ? name.At(0) : 0;
  return &gStoreState.Names.Buckets[NameCacheBucketOf(first)];
}

NameCacheNode* RegisterRecord(NvarRecord* record, UINT32 storeIndex) {
  NameCacheList* bucket = BucketOfRecord(record);
  ++bucket->Count;  // counted even without a node: the bucket is then incomplete
  NameCacheNode* node = TakeNode();
  if (node == nullptr) return nullptr;
  node->Head = record;
  node->Current = nullptr;
  node->StoreIndex = storeIndex;
  // Characters 2 to 8, up to the terminator.
  CHAR16 characters[NAME_CACHE_PREFIX_LENGTH + 1] = {};
  const StoredName name(record);
  if (name.Room() > 0 && name.At(0) != 0) {
    // "Boot" gives 'o', 'o', 't' and leaves the rest zero; the room test comes before At reads the
    // character.
    for (UINTN i = 0; i < NAME_CACHE_PREFIX_LENGTH && i + 1 < name.Room() && name.At(i + 1) != 0;
         ++i) {
      characters[i] = name.At(i + 1);
    }
  }
  PackNodeFilter(characters, node->Filter);
  Append(bucket, node);
  return node;
}

UINT32 StoreIndexOf(const VariableStore* store) {
  const VariableStateBlock& state = gStateBlock;
  for (UINT32 i = 0; i < state.StoreCount; ++i) {
    if (&state.StoreList[i] == store) return i;
  }
  return MAX_STORES;
}

VariableStore* StoreOfNode(const NameCacheNode* node) {
  if (node->StoreIndex >= gStateBlock.StoreCount) return nullptr;
  return &gStateBlock.StoreList[node->StoreIndex];
}

void ClearNameCacheIndex() {
  NameCache& cache = gStoreState.Names;
  for (NameCacheList& bucket : cache.Buckets) bucket = {};
  cache.Free = {};
  // Reset together with the free list, or a node could be handed out twice.
  cache.PoolUsed = 0;
}

void NameCacheRemove(NameCacheNode* node) {
  // The bucket is found again from the record's name, so Head must still be readable with its
  // first character unchanged.
  NameCacheList* bucket = BucketOfRecord(node->Head);
  if (node->Previous != nullptr) {
    node->Previous->Next = node->Next;
  } else {
    bucket->First = node->Next;
  }
  if (node->Next != nullptr) {
    node->Next->Previous = node->Previous;
  } else {
    bucket->Last = node->Previous;
  }
  // An incomplete bucket stays incomplete: 5 records with 4 nodes become 4 with 3.
  --bucket->Count;
  NameCacheList& free = gStoreState.Names.Free;
  Append(&free, node);
  ++free.Count;
}
