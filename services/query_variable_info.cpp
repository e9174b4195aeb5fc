// QueryVariableInfo, measured on the figures a compacted copy of the store
// would have.
#include "services/query_variable_info.h"

#include "maintenance/compacted_size.h"
#include "store/state_block.h"
#include "store/write_head_record.h"
#include "uefi/variable_attributes.h"

namespace {

constexpr UINT32 kKnownAttributes = 0x7F;

bool ValidAttributes(UINT32 attributes) {
  // Every variable has boot-service access; without it (RUNTIME_ACCESS alone,
  // NON_VOLATILE alone, ...) no variable could be written with these attributes.
  return attributes != 0 && (attributes & ~kKnownAttributes) == 0 &&
         (attributes & EFI_VARIABLE_BOOTSERVICE_ACCESS) != 0;
}

// The gap between the last record and the GUID table, less room for one more
// GUID entry; 0 when there is none.
UINT64 FreeSpace(const CompactedSize& compacted) {
  const INT64 top = static_cast<INT64>(compacted.Size) -
                    static_cast<INT64>(GUID_TABLE_ENTRY_SIZE) * (compacted.GuidCount + 1);
  const INT64 free = top - static_cast<INT64>(compacted.Used);
  return free > 0 ? static_cast<UINT64>(free) : 0;
}

// The largest name-plus-data size (the name in UCS-2 with its terminator, as
// callers count it) that a new variable under a GUID the store lacks is sure
// to fit: its head record (name stored in UCS-2, the worst case) with the new
// GUID table entry within the writers' room rule, and within the record size
// limit, so that the value can also be copied by every later compaction.
UINT64 LargestNewVariable(const CompactedSize& compacted, UINT32 attributes) {
  const INTN room = compacted.RecordRoom() - static_cast<INTN>(GUID_TABLE_ENTRY_SIZE);
  const UINT64 record = room <= 0 ? 0 : static_cast<UINT64>(room);
  const UINT64 largestRecord = record < NVAR_MAX_SIZE ? record : NVAR_MAX_SIZE;
  // A full table makes a new GUID inline, as NewGuidGoesInline says.
  const bool inlineGuid = compacted.GuidCount > static_cast<INT16>(MAX_GUID_INDEX);
  const UINT64 overhead =
      HeadRecordOverhead(inlineGuid, (attributes & VARIABLE_AUTH_ATTRIBUTES) != 0);
  return largestRecord > overhead ? largestRecord - overhead : 0;
}

}  // namespace

EFI_STATUS EFIAPI QueryVariableInfo(UINT32 Attributes, UINT64* MaximumVariableStorageSize,
                                    UINT64* RemainingVariableStorageSize,
                                    UINT64* MaximumVariableSize) {
  if (!ValidAttributes(Attributes) || MaximumVariableStorageSize == nullptr ||
      RemainingVariableStorageSize == nullptr || MaximumVariableSize == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  const VariableStore* store = (Attributes & EFI_VARIABLE_NON_VOLATILE) != 0
                                   ? gStateBlock.MainStore
                                   : gStateBlock.VolatileStore;
  if (store == nullptr) return EFI_UNSUPPORTED;

  // The store as a reclaim would leave it: every live variable copied into a
  // fresh store of the same size, measured without writing the copy.
  CompactedSize compacted{};
  const EFI_STATUS status = MeasureCompactedCopy(store, &compacted);
  if (EFI_ERROR(status)) return status;

  *MaximumVariableStorageSize = store->Size;
  *RemainingVariableStorageSize = FreeSpace(compacted);
  *MaximumVariableSize = LargestNewVariable(compacted, Attributes);
  return EFI_SUCCESS;
}
