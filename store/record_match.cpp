// Identity of a head record: its GUID and its name.
#include "store/record_match.h"

#include "base/base_memory.h"
#include "store/nvar_record.h"
#include "store/stored_name.h"
#include "store/variable_store.h"

// Decides whether a head record carries a given name and vendor GUID. MatchRecord compares the
// name first and asks RecordGuid for the GUID bytes only when the name agrees. Those bytes lie in
// the record itself or in a table that grows down from GuidTableTop.
const UINT8* RecordGuid(const NvarRecord* record, const VariableStore* store) {
  const UINT8* guid;
  if ((record->Flags & NVAR_INLINE_GUID) != 0) {
    if (record->Size < NVAR_INLINE_GUID_NAME_OFFSET) return nullptr;
    guid = RecordBytes(record) + NVAR_HEADER_SIZE;
  } else {
    UINTN index = RecordBytes(record)[NVAR_HEADER_SIZE];
    UINTN below = GUID_TABLE_ENTRY_SIZE * index;
    // A small image may not reach down to a high index.
    if (AddressOf(store->GuidTableTop) < AddressOf(store->Base) + below) return nullptr;
    guid = store->GuidTableTop - below;
  }
  return guid;
}

bool MatchRecord(const NvarRecord* record, const CHAR16* name, const EFI_GUID* guid,
                 UINTN* nameSize, const VariableStore* store) {
  if (name == nullptr || guid == nullptr) return false;
  const StoredName stored(record);
  const UINTN room = stored.Room();
  UINTN i = 0;
  while (i < room && stored.At(i) != 0 && stored.At(i) == name[i]) ++i;
  // The room test comes first, so At never reads past the record. Stored "Boot" against
  // "BootOrder" stops at i = 4 and fails because name[4] is 'O'.
  if (i == room || stored.At(i) != 0 || name[i] != 0) return false;
  const UINT8* recordGuid = RecordGuid(record, store);
  if (recordGuid == nullptr || CompareMem(recordGuid, guid, sizeof(EFI_GUID)) != 0) return false;
  if (nameSize != nullptr) *nameSize = stored.SizeWithTerminator(i);
  return true;
}
