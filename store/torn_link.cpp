// Links that point at or past the end of the records: what a power cut in the
// middle of programming a link leaves behind, or flash written from outside.
#include "store/torn_link.h"

#include "base/base_memory.h"
#include "store/record_walk.h"
#include "store/variable_store.h"

bool HasLinkAtOrPastFreeStart(const VariableStore* store) {
  const auto* first = reinterpret_cast<const NvarRecord*>(store->Base + store->HeaderSize);
  const NvarRecord* record = IsValidRecord(first, store) ? first : store->FirstRecord;
  if (record == nullptr || !IsValidRecord(record, store)) return false;
  const UINTN freeStart = AddressOf(store->FreeStart);
  for (; record != nullptr; record = NextValidRecord(record, store)) {
    const UINT32 next = RecordNext(record);
    // Compared without adding: the record lies below FreeStart.
    if (next != NVAR_NEXT_NONE && next >= freeStart - AddressOf(record)) return true;
  }
  return false;
}
