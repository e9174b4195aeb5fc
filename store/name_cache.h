// The name cache: an index from variable name to the head record that
// FindVariable would find first, kept during boot so that a lookup need not
// scan every store. It only accelerates: whenever it cannot answer for sure,
// the lookup scans, and nothing fails because the cache is absent.
//
// 27 buckets chosen by the name's first character ('A'..'Z' and 'a'..'z'
// share one per letter, 26 holds every other character), each a list of nodes
// carved from a fixed pool. A bucket counts every variable registered in it,
// also those for which the pool had no node left: a bucket whose count
// exceeds its nodes is incomplete, and a miss in it is not conclusive.
//
// Invariant: every node refers to an active head record, the occurrence that
// FindVariable finds first, and no two nodes name the same variable (name
// and GUID, as the lookup compares them).
#pragma once

#include "store/variable_store.h"

inline constexpr UINT32 NAME_CACHE_BUCKETS = 27;
inline constexpr UINT32 NAME_CACHE_OTHER_BUCKET = 26;
inline constexpr UINT32 NAME_CACHE_PREFIX_LENGTH = 7;  // characters 2 to 8 of a name
inline constexpr UINT64 NAME_CACHE_POOL_SIZE = 0x10000;

// The fields a bucket walk reads come first: the link and the prefix filter.
struct NameCacheNode {
  NameCacheNode* Next;
  // Characters 2 to 8, then 0s (8-bit names widened), four to a word; the
  // top lane of the second word flags a prefix of fewer than seven
  // characters (name_cache_filter.h).
  UINT64 Filter[2];
  NameCacheNode* Previous;
  NvarRecord* Head;     // the variable's head record
  NvarRecord* Current;  // its chain's current record as last seen; null: not looked up yet
  UINT32 StoreIndex;    // of Head's store in StoreList
};
static_assert(sizeof(NameCacheNode) == 56);

struct NameCacheList {
  UINT64 Count;  // of a bucket: variables registered, with or without a node
  NameCacheNode* First;
  NameCacheNode* Last;
};

struct NameCache {
  NameCacheList Buckets[NAME_CACHE_BUCKETS];
  NameCacheList Free;  // released nodes, taken again from its end
  UINT8* PoolBase;     // null: the cache is absent
  UINT64 PoolUsed;     // bytes carved into nodes, from the bottom
  UINT64 PoolSize;
};

// Whether lookups go through the cache.
bool NameCachePresent();

// Makes the cache present with `pool` (`size` bytes, node-aligned) as its node
// pool; the index is empty until NameCacheRebuild. A null pool leaves it absent.
void NameCacheEnable(void* pool, UINT64 size);

// Drops the cache for good: from now on every lookup scans. The pool is left
// to whoever allocated it.
void NameCacheDrop();

// The node of (`name`, `guid`), or null. On a hit *store receives the node's
// store, *nameSize the stored name's size, and the node's Current is brought
// up to date. On a miss *incomplete tells whether the miss is inconclusive (a
// bucket with unregistered variables, or a node whose record no longer
// validates). Every output is optional.
NameCacheNode* NameCacheLookup(const CHAR16* name, const EFI_GUID* guid, UINTN* nameSize,
                               VariableStore** store, bool* incomplete);

// Where a lookup of (`name`, `guid`) finds the variable first, as far as the
// nodes tell without reading any chain: true with *head and *storeIndex (of
// StoreList) on a hit; false when the cache is absent or has no such node.
bool NameCacheFirstOccurrence(const CHAR16* name, const EFI_GUID* guid, NvarRecord** head,
                              UINT32* storeIndex);

// Registers `record`, an active head record of `store` that no node names yet.
void NameCacheInsert(NvarRecord* record, const VariableStore* store);

// Points the node that names the same variable as `record` at it, or
// registers `record` when there is none.
void NameCacheAddOrReplace(NvarRecord* record, const VariableStore* store);

// Unlinks `node` from its bucket and gives it to the free list.
void NameCacheRemove(NameCacheNode* node);

// After (`name`, `guid`) was deleted in `store`: a node on the deleted record
// moves to the occurrence a lookup now finds first (a defaults store's value),
// or is removed when no store holds the variable any more.
void NameCacheOnDelete(const CHAR16* name, const EFI_GUID* guid, const VariableStore* store);

// Rebuilds the whole index from StoreList, in one pass over the records.
void NameCacheRebuild();
