// Rebuilding the name cache from StoreList in one pass over the records.
//
// Stores are visited in list order and each store's records in order, so the
// first occurrence of a variable is the one registered: the one FindVariable
// finds first, also when a damaged store holds a variable twice. Whether a
// variable already has a node is answered by a hash table over the nodes,
// kept in a scratch slot for the length of the rebuild; walking the bucket
// instead would make the pass quadratic in the records of one bucket.
#include "store/name_cache.h"

#include "store/name_cache_nodes.h"
#include "store/record_match.h"
#include "store/record_walk.h"
#include "store/scratch_pool.h"
#include "store/state_block.h"
#include "store/store_state.h"
#include "store/stored_name.h"

namespace {

constexpr UINT32 kNoNode = 0;  // table entries hold a node's pool index + 1

// Open addressing, at most half full: a power of two of at least twice the
// nodes the pool can hold.
struct NodeTable {
  UINT32* Entries;
  UINT32 Mask;
};

UINT32 TableSizeFor(UINT64 nodes) {
  UINT32 size = 16;
  while (size < 2 * nodes) size *= 2;
  return size;
}

UINT32 HashOf(const NvarRecord* record, const VariableStore* store) {
  UINT32 hash = 2166136261u;  // FNV-1a over the characters, then the GUID bytes
  const StoredName name(record);
  for (UINTN i = 0; name.At(i) != 0; ++i) hash = (hash ^ name.At(i)) * 16777619u;
  const UINT8* guid = RecordGuid(record, store);
  for (UINTN i = 0; i < sizeof(EFI_GUID); ++i) hash = (hash ^ guid[i]) * 16777619u;
  return hash;
}

NameCacheNode* NodeAt(UINT32 entry) {
  return reinterpret_cast<NameCacheNode*>(gStoreState.Names.PoolBase) + (entry - 1);
}

UINT32 EntryOf(const NameCacheNode* node) {
  return static_cast<UINT32>(node - reinterpret_cast<NameCacheNode*>(gStoreState.Names.PoolBase)) +
         1;
}

// Registers `record` unless an earlier occurrence of its variable has a node.
void RegisterFirstOccurrence(const NodeTable& table, NvarRecord* record, UINT32 storeIndex) {
  const VariableStore* store = &gStateBlock.StoreList[storeIndex];
  if (!IsFindableRecord(record, store)) return;
  UINT32 slot = HashOf(record, store) & table.Mask;
  for (;; slot = (slot + 1) & table.Mask) {
    const UINT32 entry = table.Entries[slot];
    if (entry == kNoNode) break;
    const NameCacheNode* node = NodeAt(entry);
    if (IsSameLookupKey(node->Head, &gStateBlock.StoreList[node->StoreIndex], record, store)) {
      return;
    }
  }
  NameCacheNode* node = RegisterRecord(record, storeIndex);
  // A rebuild takes nodes from the pool only, so the table never overflows.
  if (node != nullptr) table.Entries[slot] = EntryOf(node);
}

// Without a table, every bucket is left incomplete and empty: lookups scan
// until SetVariable registers variables again or the next rebuild.
void LeaveEveryBucketIncomplete() {
  for (NameCacheList& bucket : gStoreState.Names.Buckets) bucket.Count = 1;
}

}  // namespace

void NameCacheRebuild() {
  if (!NameCachePresent()) return;
  ClearNameCacheIndex();
  const UINT32 tableSize = TableSizeFor(gStoreState.Names.PoolSize / sizeof(NameCacheNode));
  const UINT64 tableBytes = UINT64{tableSize} * sizeof(UINT32);
  auto* entries = static_cast<UINT32*>(AcquireScratch(tableBytes));
  if (entries == nullptr) {
    LeaveEveryBucketIncomplete();
    return;
  }
  for (UINT32 i = 0; i < tableSize; ++i) entries[i] = kNoNode;
  const NodeTable table{entries, tableSize - 1};
  const VariableStateBlock& state = gStateBlock;
  for (UINT32 i = 0; i < state.StoreCount; ++i) {
    const VariableStore* store = &state.StoreList[i];
    for (NvarRecord* r = FirstActiveRecord(store); r != nullptr; r = NextActiveRecord(r, store)) {
      RegisterFirstOccurrence(table, r, i);
    }
  }
  ReleaseScratch(entries);
}
