// Opening a store: where its records start and end, and its GUID count.
#include "store/store_navigation.h"

#include "base/base_memory.h"
#include "store/nvram_guids.h"
#include "store/record_walk.h"
#include "store/variable_lookup.h"
#include "store/variable_store.h"

void InitStoreNavigation(VariableStore* store) {
  store->FirstRecord = reinterpret_cast<NvarRecord*>(store->Base + store->HeaderSize);
  store->GuidCount = 0;
  store->LastRecordSize = 0;
  store->GuidTableTop = store->Base + store->Size - GUID_TABLE_ENTRY_SIZE;
  store->EnumCursor = nullptr;
  store->FreeStart = store->Base + store->Size;

  NvarRecord* active = FirstActiveRecord(store);
  if (active == store->FirstRecord) return;
  if (active != nullptr) {
    store->FirstRecord = active;
  } else if (!IsValidRecord(store->FirstRecord, store)) {
    store->FreeStart = RecordBytes(store->FirstRecord);  // empty store
  }
}

void FinishStoreScan(VariableStore* store) {
  NvarRecord* last = store->FirstRecord;
  if (last == nullptr || !IsValidRecord(last, store)) return;

  // Walk from the image's first record: InitStoreNavigation may have moved
  // FirstRecord past deleted and update records, and the GUID indices of
  // deleted records still count. (FirstRecord moved only if that one is valid.)
  NvarRecord* first = reinterpret_cast<NvarRecord*>(store->Base + store->HeaderSize);
  if (!IsValidRecord(first, store)) first = last;

  INT16 highestIndex = 0;
  for (NvarRecord* r = first; r != nullptr; r = NextValidRecord(r, store)) {
    if (IsHeadRecord(r) && (r->Flags & NVAR_INLINE_GUID) == 0) {
      INT16 index = RecordBytes(r)[NVAR_HEADER_SIZE];
      if (index > highestIndex) highestIndex = index;
    }
    last = r;
  }
  store->GuidCount = static_cast<INT16>(highestIndex + 1);
  store->LastRecordSize = last->Size;
  store->FreeStart = RecordBytes(last) + last->Size;

  // A record whose write stopped after its header was programmed: step over it,
  // so that the next record is not programmed on top of its bytes.
  const UINTN freeStart = AddressOf(store->FreeStart);
  const UINTN end = AddressOf(store->Base) + store->Size;
  if (end - freeStart < offsetof(NvarRecord, Size) + sizeof(UINT16)) return;
  UINT16 size = reinterpret_cast<NvarRecord*>(store->FreeStart)->Size;
  INTN room = static_cast<INTN>(AddressOf(store->GuidTableTop)) -
              static_cast<INTN>(GUID_TABLE_ENTRY_SIZE) * store->GuidCount -
              static_cast<INTN>(freeStart);
  if (size != 0xFFFF && static_cast<INTN>(size) <= room) {
    store->LastRecordSize = static_cast<UINT16>(store->LastRecordSize + size);
    store->FreeStart += size;
  }
}

VariableStore* OpenNestedStore(const CHAR16* name, const VariableStore* parent,
                               VariableStore* out) {
  UINTN nameSize = 0;
  NvarRecord* record = FindVariableInStore(name, &DefaultsVariableGuid, &nameSize, parent);
  if (record == nullptr) return nullptr;
  UINTN size = 0;
  UINT8* base = GetRecordData(record, nameSize, parent, &size);
  // The nested image must at least hold its GUID table entry 0.
  if (base == nullptr || size < GUID_TABLE_ENTRY_SIZE) return nullptr;
  ZeroMem(out, sizeof(*out));
  out->Base = base;
  out->Size = size;
  out->HeaderSize = 0;
  out->Ops = nullptr;
  out->Flags = STORE_NON_VOLATILE | STORE_DEFAULTS | STORE_CHECK_EARLIER;
  // FreeStart stays at the image end: a read-only store is never scanned for writing.
  InitStoreNavigation(out);
  return out;
}
