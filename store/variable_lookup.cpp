// Finding a variable by name and GUID, in one store and across StoreList.
#include "store/variable_lookup.h"

#include "store/name_cache.h"
#include "store/record_match.h"
#include "store/record_read.h"
#include "store/record_walk.h"
#include "store/state_block.h"
#include "store/variable_store.h"

// A null name or GUID gives null before any record is read; otherwise the first active record that
// MatchRecord accepts is returned, and later ones in the same store are not looked at.
NvarRecord* FindVariableInStore(const CHAR16* name, const EFI_GUID* guid, UINTN* nameSize,
                                const VariableStore* store) {
  if (name == nullptr || guid == nullptr) return nullptr;
  for (NvarRecord* r = FirstActiveRecord(store); r != nullptr; r = NextActiveRecord(r, store)) {
    if (MatchRecord(r, name, guid, nameSize, store)) return r;
  }
  return nullptr;
}

EFI_STATUS GetVariableFromStore(const CHAR16* name, const EFI_GUID* guid, UINT32* attributes,
                                UINTN* dataSize, void* buffer, const VariableStore* store,
                                NvarRecord** head) {
  if (guid == nullptr || dataSize == nullptr || (buffer == nullptr && *dataSize != 0)) {
    return EFI_INVALID_PARAMETER;
  }
  UINTN nameSize = 0;
  // A null name is not refused above: it yields a null record here, as an absent variable does,
  // and ReadRecordData turns that into the status. *head keeps the caller's value in both cases.
  NvarRecord* record = FindVariableInStore(name, guid, &nameSize, store);
  if (head != nullptr && record != nullptr) *head = record;
  return ReadRecordData(record, nameSize, attributes, dataSize, buffer, store);
}

namespace {

// Where a lookup stands while it walks StoreList.
struct LookupOutputs {
  // FindVariable fills this struct by position, and Head, Current, NextHead and NextCurrent share
  // one type, so a changed field order would still compile and hand records to the wrong outputs.
  UINTN* NameSize;
  NvarRecord** Head;
  NvarRecord** Current;
  VariableStore** Store;
  NvarRecord** NextHead;
  NvarRecord** NextCurrent;
  VariableStore** NextStore;
};

// T is deduced from both arguments, so they must agree exactly; a bare nullptr needs a cast to the
// record pointer type.
template <typename T>
void Put(T* out, T value) {
  if (out != nullptr) *out = value;
}

void PutNext(const LookupOutputs& out, NvarRecord* head, NvarRecord* current,
             VariableStore* store) {
  Put(out.NextHead, head);
  Put(out.NextCurrent, current);
  Put(out.NextStore, store);
}

// Scans StoreList from `first` on. `found` tells whether an earlier step
// already produced the primary outputs.
bool ScanStoreList(const CHAR16* name, const EFI_GUID* guid, UINT32 first, bool found,
                   const LookupOutputs& out) {
  for (UINT32 i = first; i < gStateBlock.StoreCount; ++i) {
    VariableStore* store = &gStateBlock.StoreList[i];
    // A defaults store is never written, so it cannot supply the next occurrence. With defaults in
    // stores 0 and 1 and a writable store 2, all holding the variable, 0 fills the primary
    // outputs, 1 is skipped and 2 fills the next ones.
    if (found && (store->Flags & STORE_DEFAULTS) != 0) continue;
    UINTN nameSize = 0;
    NvarRecord* record = FindVariableInStore(name, guid, &nameSize, store);
    if (record == nullptr) continue;
    if (found) {  // the occurrence a write must update, behind a defaults hit
      PutNext(out, record, FindCurrentRecord(record, store), store);
      return true;
    }
    found = true;
    // The current record is searched for only when it is wanted; NextHead counts too, because
    // PutNext below may reuse this value.
    NvarRecord* current = (out.Current != nullptr || out.NextHead != nullptr)
                              ? FindCurrentRecord(record, store)
                              : nullptr;
    Put(out.NameSize, nameSize);
    Put(out.Store, store);
    Put(out.Head, record);
    Put(out.Current, current);
    if (out.NextHead == nullptr) return true;
    if ((store->Flags & STORE_DEFAULTS) == 0) {
      PutNext(out, record, current, store);
      return true;
    }
  }
  // No writable occurrence turned up. Only NextHead is cleared, so callers must test it before
  // using NextCurrent or NextStore.
  if (found) Put(out.NextHead, static_cast<NvarRecord*>(nullptr));
  return found;
}

}  // namespace

bool FindVariable(const CHAR16* name, const EFI_GUID* guid, UINTN* nameSize, NvarRecord** head,
                  NvarRecord** current, VariableStore** store, NvarRecord** nextHead,
                  NvarRecord** nextCurrent, VariableStore** nextStore) {
  const LookupOutputs out{nameSize, head, current, store, nextHead, nextCurrent, nextStore};
  if (!NameCachePresent()) return ScanStoreList(name, guid, 0, false, out);
  UINTN cachedNameSize = 0;
  VariableStore* cachedStore = nullptr;
  bool incomplete = false;
  const NameCacheNode* node =
      NameCacheLookup(name, guid, &cachedNameSize, &cachedStore, &incomplete);
  if (node == nullptr) {
    // A miss in a complete bucket: no store holds the variable.
    return incomplete ? ScanStoreList(name, guid, 0, false, out) : false;
  }
  Put(out.NameSize, cachedNameSize);
  Put(out.Store, cachedStore);
  Put(out.Head, node->Head);
  Put(out.Current, node->Current);
  if (out.NextHead == nullptr) return true;
  if ((cachedStore->Flags & STORE_DEFAULTS) == 0) {
    PutNext(out, node->Head, node->Current, cachedStore);
    return true;
  }
  // A defaults value: the occurrence a write must update lies further on.
  return ScanStoreList(name, guid, node->StoreIndex + 1, true, out);
}
