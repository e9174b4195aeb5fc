// Walks over the records of one store in physical order.
#include "store/record_walk.h"

#include "base/base_memory.h"
#include "store/record_match.h"
#include "store/variable_store.h"

namespace {

NvarRecord* At(UINTN address) { return reinterpret_cast<NvarRecord*>(address); }

// Room for a whole header between `at` and the image end.
bool HeaderFits(UINTN at, const VariableStore* store) {
  UINTN end = AddressOf(store->Base) + store->Size;
  return at <= end && end - at >= NVAR_HEADER_SIZE;
}

}  // namespace

NvarRecord* NextValidRecord(const NvarRecord* record, const VariableStore* store) {
  const UINTN freeStart = AddressOf(store->FreeStart);
  if (record == nullptr || AddressOf(record) >= freeStart) return nullptr;
  UINTN at = AddressOf(record);
  if (IsValidRecord(record, store)) at += record->Size;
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

bool IsSameVariable(const NvarRecord* a, const VariableStore* storeA, const NvarRecord* b,
                    const VariableStore* storeB) {
  if (((a->Flags ^ b->Flags) & NVAR_ASCII_NAME) != 0) return false;
  if (((storeA->Flags ^ storeB->Flags) & STORE_NON_VOLATILE) != 0) return false;
  const UINT8* guidA = RecordGuid(a, storeA);
  const UINT8* guidB = RecordGuid(b, storeB);
  if (guidA == nullptr || guidB == nullptr || CompareMem(guidA, guidB, sizeof(EFI_GUID)) != 0) {
    return false;
  }
  const UINT32 startA = RecordNameOffset(a);
  const UINT32 startB = RecordNameOffset(b);
  if (a->Size <= startA || b->Size <= startB) return false;
  const UINT8* nameA = RecordBytes(a) + startA;
  const UINT8* nameB = RecordBytes(b) + startB;
  UINTN left = a->Size - startA < b->Size - startB ? a->Size - startA : b->Size - startB;
  const UINTN unit = (a->Flags & NVAR_ASCII_NAME) != 0 ? 1 : 2;
  for (UINTN at = 0; left >= unit; at += unit, left -= unit) {
    if (CompareMem(nameA + at, nameB + at, unit) != 0) return false;
    bool terminator = nameA[at] == 0 && (unit == 1 || nameA[at + 1] == 0);
    if (terminator) return true;
  }
  return false;
}
