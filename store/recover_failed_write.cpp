// Repairing the write position after an append failed part-way.
#include "store/recover_failed_write.h"

#include "base/base_memory.h"

void RecoverFailedWrite(VariableStore* store, const UINT8* reached, UINTN total,
                        NvarRecord* chainStart) {
  UINT8* const start = store->FreeStart;
  if (AddressOf(reached) <= AddressOf(start)) return;  // nothing was programmed
  auto* record = reinterpret_cast<NvarRecord*>(start);
  if (record->Size == total) {
    if (record->Signature == NVAR_SIGNATURE && FindCurrentRecord(chainStart, store) != record) {
      // Complete but not linked: FreeStart stays on it, so the store fails the
      // clean test and the next write rewrites it.
      store->LastRecordSize = static_cast<UINT16>(total);
    } else {
      // Unsigned, or already current: step over it like any invalid record.
      store->FreeStart = start + total;
      store->LastRecordSize = 0;
    }
    return;
  }
  // The header did not reach the medium whole: stop at the first programmed byte.
  for (UINT8* at = start; AddressOf(at) < AddressOf(reached); ++at) {
    if (*at != 0xFF) {
      store->FreeStart = at;
      store->LastRecordSize = static_cast<UINT16>(total);
      return;
    }
  }
}
