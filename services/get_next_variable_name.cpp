// GetNextVariableName: enumeration across StoreList, in list order.
#include "services/get_next_variable_name.h"

#include "base/base_memory.h"
#include "services/bounded_name_size.h"
#include "services/hook_dispatch.h"
#include "services/hook_lists.h"
#include "store/driver_flags.h"
#include "store/name_cache.h"
#include "store/record_match.h"
#include "store/record_walk.h"
#include "store/state_block.h"
#include "store/store_enumeration.h"
#include "store/stored_name.h"
#include "store/variable_lookup.h"

namespace {

// Names longer than this are not looked up in the name cache (the copy of
// the name lives on the stack).
constexpr UINTN kCachedNameRoom = 64;

enum class EarlierHolder { Yes, No, Unknown };

// What the name cache tells of whether a store before StoreList[index] holds
// the variable of `record`. Its node names the occurrence a lookup finds
// first: a node in this store or a later one means that no earlier store
// holds a record of the same name and GUID, and a node in an earlier store on
// the same variable means that one does. Anything else is left to the walk.
EarlierHolder EarlierHolderByCache(const NvarRecord* record, const VariableStore* store,
                                   UINT32 index) {
  if (!NameCachePresent()) return EarlierHolder::Unknown;
  const StoredName stored(record);
  const INTN length = stored.Length();
  const UINT8* guidBytes = RecordGuid(record, store);
  if (length <= 0 || static_cast<UINTN>(length) >= kCachedNameRoom || guidBytes == nullptr) {
    return EarlierHolder::Unknown;
  }
  CHAR16 name[kCachedNameRoom];
  for (UINTN i = 0; i <= static_cast<UINTN>(length); ++i) name[i] = stored.At(i);
  EFI_GUID guid;
  CopyMem(&guid, guidBytes, sizeof(guid));
  NvarRecord* head = nullptr;
  UINT32 headIndex = 0;
  if (!NameCacheFirstOccurrence(name, &guid, &head, &headIndex)) return EarlierHolder::Unknown;
  if (headIndex >= index) return EarlierHolder::No;
  if (IsSameVariable(record, store, head, &gStateBlock.StoreList[headIndex])) {
    return EarlierHolder::Yes;
  }
  return EarlierHolder::Unknown;
}

// True when a store before StoreList[index] holds the variable of `record`.
bool HeldByEarlierStore(const NvarRecord* record, const VariableStore* store, UINT32 index) {
  const EarlierHolder cached = EarlierHolderByCache(record, store, index);
  if (cached != EarlierHolder::Unknown) return cached == EarlierHolder::Yes;
  for (UINT32 i = 0; i < index; ++i) {
    const VariableStore* earlier = &gStateBlock.StoreList[i];
    for (NvarRecord* r = FirstActiveRecord(earlier); r != nullptr;
         r = NextActiveRecord(r, earlier)) {
      if (IsSameVariable(record, store, r, earlier)) return true;
    }
  }
  return false;
}

// True when `store` skips the variables of earlier stores and the given name's
// record there is one of them: that variable was reported from the earlier
// store, never from this one, so here the name counts as not held. A store's
// EnumCursor on the name was reported from it and is taken as it is.
bool GivenNameHeldEarlier(const CHAR16* name, const EFI_GUID* guid, const VariableStore* store,
                          UINT32 index) {
  if (name[0] == 0 || guid == nullptr || (store->Flags & STORE_CHECK_EARLIER) == 0) return false;
  const NvarRecord* cursor = store->EnumCursor;
  if (cursor != nullptr && IsValidRecord(cursor, store) &&
      MatchRecord(cursor, name, guid, nullptr, store)) {
    return false;
  }
  const NvarRecord* given = FindVariableInStore(name, guid, nullptr, store);
  return given != nullptr && HeldByEarlierStore(given, store, index);
}

}  // namespace

EFI_STATUS EFIAPI GetNextVariableName(UINTN* VariableNameSize, CHAR16* VariableName,
                                      EFI_GUID* VendorGuid) {
  if (VariableNameSize == nullptr || VariableName == nullptr || VendorGuid == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (BoundedNameSize(VariableName, *VariableNameSize) > *VariableNameSize) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_STATUS status = RunGetNextVariableNameHooks(GetNextVariableNameHooks, VariableNameSize,
                                                  VariableName, VendorGuid);
  if (status != EFI_UNSUPPORTED) return status;
  return GetNextVariableCore(VariableNameSize, VariableName, VendorGuid, RuntimeFilterInForce());
}

EFI_STATUS GetNextVariableCore(UINTN* VariableNameSize, CHAR16* VariableName,
                               EFI_GUID* VendorGuid, bool runtimeOnly) {
  VariableStateBlock& state = gStateBlock;
  const CHAR16 first = VariableName[0];
  if (VariableName[0] == 0) state.EnumStoreIndex = 0;
  if (state.EnumStoreIndex >= state.StoreCount) {
    state.EnumStoreIndex = 0;
    return EFI_INVALID_PARAMETER;
  }

  // The store that holds the given name, and its cursor before this call. A
  // call that fails in a later store (the caller's buffer is too small for the
  // first name there) puts both back: the caller retries with the same name,
  // and the retry must resume exactly here. Searching the name again instead
  // can land on an earlier record of the same name and loop for ever.
  bool located = false;
  UINT32 locatedIndex = 0;
  NvarRecord* locatedCursor = nullptr;

  EFI_STATUS result = EFI_INVALID_PARAMETER;
  for (INT64 n = state.EnumStoreIndex; n < static_cast<INT64>(state.StoreCount); ++n) {
    const UINT32 index = static_cast<UINT32>(n);
    VariableStore* store = &state.StoreList[index];
    NvarRecord* record = nullptr;
    NvarRecord* cursorBefore = store->EnumCursor;
    // A wrong EnumStoreIndex must lead to the restart from store 0, not on
    // from this store's hidden copy of a name that an earlier store reported.
    result = GivenNameHeldEarlier(VariableName, VendorGuid, store, index)
                 ? EFI_INVALID_PARAMETER
                 : FindNextRecord(VariableName, VendorGuid, store, runtimeOnly, &record);
    if (!located && VariableName[0] != 0 && result != EFI_INVALID_PARAMETER) {
      located = true;
      locatedIndex = index;
      locatedCursor = cursorBefore;
    }

    if (!EFI_ERROR(result) && (store->Flags & STORE_CHECK_EARLIER) != 0) {
      while (record != nullptr && HeldByEarlierStore(record, store, index)) {
        record = NextVisibleRecord(record, store, runtimeOnly);
      }
      if (record == nullptr) {
        store->EnumCursor = nullptr;
        result = EFI_NOT_FOUND;
      }
    }

    if (!EFI_ERROR(result)) {
      result = CopyRecordName(record, VariableName, VariableNameSize, VendorGuid, store,
                              runtimeOnly);
      if (result != EFI_NOT_FOUND) {
        state.EnumStoreIndex = index;
        if (EFI_ERROR(result)) {
          VariableName[0] = first;
          if (located && locatedIndex != index) {
            state.StoreList[locatedIndex].EnumCursor = locatedCursor;
            state.EnumStoreIndex = locatedIndex;
          }
        }
        return result;
      }
      store->EnumCursor = nullptr;
    }

    if (result == EFI_NOT_FOUND) {
      VariableName[0] = 0;  // the next store is enumerated from its start
    } else if (n != 0 && index == state.EnumStoreIndex) {
      // The name is not where the last call ended: search once more from store 0.
      n = -1;
      state.EnumStoreIndex = 0;
    }
  }
  state.EnumStoreIndex = 0;
  return result;
}
