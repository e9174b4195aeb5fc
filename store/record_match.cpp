// Identity of a head record: its GUID and its name.
#include "store/record_match.h"

#include "base/base_memory.h"
#include "store/nvar_record.h"
#include "store/variable_store.h"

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
  const UINT32 start = RecordNameOffset(record);
  if (record->Size <= start) return false;
  const UINT8* stored = RecordBytes(record) + start;
  UINTN left = record->Size - start;
  UINTN used = 0;  // bytes of the stored name consumed, terminator excluded
  UINTN index = 0;
  if ((record->Flags & NVAR_ASCII_NAME) != 0) {
    while (left > 0 && stored[used] != 0 && stored[used] == name[index]) {
      ++used;
      ++index;
      --left;
    }
    if (left == 0 || stored[used] != 0 || name[index] != 0) return false;
    used += 1;
  } else {
    // A 2-byte unit is read only when both its bytes lie inside the record.
    auto unit = [&](UINTN at) { return static_cast<CHAR16>(stored[at] | (stored[at + 1] << 8)); };
    while (left >= 2 && unit(used) != 0 && unit(used) == name[index]) {
      used += 2;
      ++index;
      left -= 2;
    }
    if (left < 2 || unit(used) != 0 || name[index] != 0) return false;
    used += 2;
  }
  const UINT8* recordGuid = RecordGuid(record, store);
  if (recordGuid == nullptr || CompareMem(recordGuid, guid, sizeof(EFI_GUID)) != 0) return false;
  if (nameSize != nullptr) *nameSize = used;
  return true;
}
