// Name enumeration inside one store.
#include "store/store_enumeration.h"

#include "base/base_memory.h"
#include "store/record_match.h"
#include "store/record_walk.h"
#include "store/stored_name.h"
#include "store/variable_lookup.h"
#include "store/variable_store.h"

namespace {

// `record` itself, or with runtimeOnly the first active record from it on that
// has NVAR_RUNTIME.
NvarRecord* SkipHidden(NvarRecord* record, const VariableStore* store, bool runtimeOnly) {
  while (runtimeOnly && record != nullptr && (record->Flags & NVAR_RUNTIME) == 0) {
    record = NextActiveRecord(record, store);
  }
  return record;
}

}  // namespace

NvarRecord* NextVisibleRecord(const NvarRecord* record, const VariableStore* store,
                              bool runtimeOnly) {
  return SkipHidden(NextActiveRecord(record, store), store, runtimeOnly);
}

EFI_STATUS FindNextRecord(const CHAR16* name, const EFI_GUID* guid, VariableStore* store,
                          bool runtimeOnly, NvarRecord** record) {
  if (guid == nullptr || name == nullptr || record == nullptr) return EFI_INVALID_PARAMETER;
  NvarRecord* next;
  if (name[0] == 0) {
    next = FirstActiveRecord(store);
  } else {
    // The cursor is taken even when its variable was deleted since, so that a
    // caller deleting each variable it is given still moves on.
    NvarRecord* located = store->EnumCursor;
    if (located == nullptr || !IsValidRecord(located, store) ||
        !MatchRecord(located, name, guid, nullptr, store)) {
      located = FindVariableInStore(name, guid, nullptr, store);
    }
    if (located == nullptr) return EFI_INVALID_PARAMETER;
    if (runtimeOnly && (located->Flags & NVAR_RUNTIME) == 0) return EFI_INVALID_PARAMETER;
    next = NextActiveRecord(located, store);
  }
  next = SkipHidden(next, store, runtimeOnly);
  if (next == nullptr) {
    store->EnumCursor = nullptr;
    return EFI_NOT_FOUND;
  }
  *record = next;
  return EFI_SUCCESS;
}

EFI_STATUS CopyRecordName(NvarRecord* record, CHAR16* name, UINTN* nameSize, EFI_GUID* guid,
                          VariableStore* store, bool runtimeOnly) {
  if (nameSize == nullptr || name == nullptr || guid == nullptr) return EFI_INVALID_PARAMETER;
  for (;;) {
    if (record == nullptr) return EFI_INVALID_PARAMETER;
    const StoredName stored(record);
    const INTN length = stored.Length();
    const UINT8* recordGuid = RecordGuid(record, store);
    // An empty name is not reported: passed back, it would tell the service to
    // start over, and the walk would never end.
    if (length > 0 && recordGuid != nullptr) {
      const UINTN needed = 2 * (static_cast<UINTN>(length) + 1);
      const UINTN given = *nameSize;
      *nameSize = needed;
      if (needed > given) return EFI_BUFFER_TOO_SMALL;
      for (UINTN i = 0; i <= static_cast<UINTN>(length); ++i) name[i] = stored.At(i);
      CopyMem(guid, recordGuid, sizeof(EFI_GUID));
      store->EnumCursor = record;
      return EFI_SUCCESS;
    }
    // A damaged or empty name (or a GUID outside the image): move on.
    record = NextVisibleRecord(record, store, runtimeOnly);
    if (record == nullptr) return EFI_NOT_FOUND;
  }
}

EFI_STATUS GetNextVariableInStore(UINTN* nameSize, CHAR16* name, EFI_GUID* guid,
                                  VariableStore* store) {
  if (name == nullptr) return EFI_INVALID_PARAMETER;
  NvarRecord* record = nullptr;
  EFI_STATUS status = FindNextRecord(name, guid, store, false, &record);
  if (EFI_ERROR(status)) return status;
  return CopyRecordName(record, name, nameSize, guid, store, false);
}
