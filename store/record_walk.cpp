// Walks over the records of one store in physical order.
#include "store/record_walk.h"

#include "base/base_memory.h"
#include "store/record_match.h"
#include "store/stored_name.h"
#include "store/variable_store.h"

namespace {

NvarRecord* At(UINTN address) { return reinterpret_cast<NvarRecord*>(address); }

// Room for a whole header between `at` and the image end.
bool HeaderFits(UINTN at, const VariableStore* store) {
  UINTN end = AddressOf(store->Base) + store->Size;
  return at <= end && end - at >= NVAR_HEADER_SIZE;
}

// The first valid record at or after `at`.
NvarRecord* ValidRecordFrom(UINTN at, const VariableStore* store) {
  const UINTN freeStart = AddressOf(store->FreeStart);
  while (at < freeStart) {
    if (IsValidRecord(At(at), store)) return At(at);
    // Step over an invalid record only when its Size is plausible; erased space
    // reads as Size 0xFFFF and ends the walk.
    if (!HeaderFits(at, store)) return nullptr;
    UINT16 size = At(at)->Size;
    if (size < NVAR_MIN_SIZE || size > NVAR_MAX_SIZE || size > freeStart - at) return nullptr;
    at += size;
  }
  return nullptr;
}

}  // namespace

NvarRecord* NextValidRecord(const NvarRecord* record, const VariableStore* store) {
  if (record == nullptr || AddressOf(record) >= AddressOf(store->FreeStart)) return nullptr;
  UINTN at = AddressOf(record);
  if (IsValidRecord(record, store)) at += record->Size;
  return ValidRecordFrom(at, store);
}

NvarRecord* NextActiveAfterValid(const NvarRecord* valid, const VariableStore* store) {
  NvarRecord* next = ValidRecordFrom(AddressOf(valid) + valid->Size, store);
  while (next != nullptr && !IsActiveRecord(next)) {
    next = ValidRecordFrom(AddressOf(next) + next->Size, store);
  }
  return next;
}

NvarRecord* NextActiveRecord(const NvarRecord* record, const VariableStore* store) {
  NvarRecord* next = NextValidRecord(record, store);
  while (next != nullptr && !IsActiveRecord(next)) next = NextValidRecord(next, store);
  return next;
}

NvarRecord* FirstActiveRecord(const VariableStore* store) {
  NvarRecord* first = store->FirstRecord;
  if (!IsValidRecord(first, store)) return nullptr;
  if (IsActiveRecord(first)) return first;
  return NextActiveRecord(first, store);
}

bool IsSameLookupKey(const NvarRecord* a, const VariableStore* storeA, const NvarRecord* b,
                     const VariableStore* storeB) {
  const UINT8* guidA = RecordGuid(a, storeA);
  const UINT8* guidB = RecordGuid(b, storeB);
  if (guidA == nullptr || guidB == nullptr || CompareMem(guidA, guidB, sizeof(EFI_GUID)) != 0) {
    return false;
  }
  // Both names are terminated inside their records.
  const StoredName nameA(a);
  const StoredName nameB(b);
  for (UINTN i = 0; i < nameA.Room() && i < nameB.Room(); ++i) {
    const CHAR16 character = nameA.At(i);
    if (character != nameB.At(i)) return false;
    if (character == 0) return true;
  }
  return false;
}

bool IsSameVariable(const NvarRecord* a, const VariableStore* storeA, const NvarRecord* b,
                    const VariableStore* storeB) {
  if (((a->Flags ^ b->Flags) & NVAR_ASCII_NAME) != 0) return false;
  if (((storeA->Flags ^ storeB->Flags) & STORE_NON_VOLATILE) != 0) return false;
  return IsSameLookupKey(a, storeA, b, storeB);
}
