// The compacting copy's arithmetic without its writes: each decision below is
// the one CopyStoreVariables, CopyVariableRecord and the record writers make
// for the same record, on the figures the target would have at that point.
#include "maintenance/compacted_size.h"

#include "base/base_memory.h"
#include "maintenance/copy_index.h"
#include "store/nvar_record.h"
#include "store/record_match.h"
#include "store/record_read.h"
#include "store/record_walk.h"
#include "store/scratch_pool.h"
#include "store/stored_name.h"
#include "store/write_head_record.h"
#include "uefi/variable_attributes.h"

namespace {

// Entries a GUID table can reach: an index byte addresses 256, and a full
// table makes every later new GUID inline.
constexpr UINT32 kMostGuidEntries = MAX_GUID_INDEX + 1;

// The GUID table the copy would program, entry by entry as the copy would
// (too large for a stack frame: it lives on a scratch slot).
class GuidTally {
 public:
  [[nodiscard]] EFI_STATUS Open(UINT64 storeSize) {
    const UINT64 bytes = GUID_TABLE_ENTRY_SIZE * kMostGuidEntries;
    capacity_ = static_cast<UINT32>((bytes < storeSize ? bytes : storeSize) / sizeof(EFI_GUID));
    entries_ = static_cast<EFI_GUID*>(AcquireScratch(capacity_ * sizeof(EFI_GUID)));
    return entries_ != nullptr ? EFI_SUCCESS : EFI_OUT_OF_RESOURCES;
  }
  void Close() { ReleaseScratch(entries_); }

  // Whether the table holds `guid`, as the head record writer's lookup sees it.
  // Records of one GUID index share their GUID's bytes in the source's table,
  // and the table never loses an entry: the last GUID found needs no search.
  bool Holds(const UINT8* guid, INT16 count) {
    if (guid == lastHeld_) return true;
    for (INT16 i = 0; i < count; ++i) {
      if (CompareMem(&entries_[i], guid, sizeof(EFI_GUID)) == 0) {
        lastHeld_ = guid;
        return true;
      }
    }
    return false;
  }
  // Enters `guid` as entry `index`; false when the slot has no room for it
  // (the room rule keeps the table inside the store, so never).
  bool Enter(const UINT8* guid, INT16 index) {
    if (static_cast<UINT32>(index) >= capacity_) return false;
    CopyMem(&entries_[index], guid, sizeof(EFI_GUID));
    lastHeld_ = guid;
    return true;
  }

 private:
  EFI_GUID* entries_ = nullptr;
  UINT32 capacity_ = 0;
  const UINT8* lastHeld_ = nullptr;  // bytes of the source that the table holds
};

// Bytes the copy's head record gives the name: one per character when every
// character is below 0x100, else UCS-2; the terminator included.
UINT64 CopiedNameBytes(const StoredName& name, INTN length) {
  bool narrow = true;
  if (!name.Ascii()) {  // an 8-bit name is narrow throughout
    for (INTN i = 0; i < length && narrow; ++i) narrow = name.At(static_cast<UINTN>(i)) < 0x100;
  }
  const UINT64 characters = static_cast<UINT64>(length) + 1;
  return narrow ? characters : 2 * characters;
}

bool Fits(const CompactedSize& target, UINT64 total, UINT64 extra) {
  return static_cast<INTN>(total + extra) <= target.RecordRoom();
}

// What the copy of the variable whose live head record is `head` (its name
// `length` characters long, its GUID the bytes at `guid`) adds to `target`.
EFI_STATUS MeasureVariable(NvarRecord* head, INTN length, const UINT8* guid,
                           const VariableStore* source, CompactedSize& target, GuidTally& guids) {
  // Only a record with NVAR_AUTH_WRITE carries authentication attributes.
  UINT32 attributes = 0;
  if ((head->Flags & NVAR_AUTH_WRITE) != 0) {
    (void)GetRecordAttributes(head, source, &attributes);  // a head record: always has them
  }
  const StoredName name(head);
  UINTN size = 0;
  // The walk found `head` valid when it met it, and the walk writes nothing.
  if (GetValidRecordData(head, name.SizeWithTerminator(static_cast<UINTN>(length)), source,
                         &size) == nullptr) {
    return EFI_ABORTED;
  }
  const bool authenticated = (attributes & VARIABLE_AUTH_ATTRIBUTES) != 0;
  const bool known = guids.Holds(guid, target.GuidCount);
  const bool inlineGuid = (head->Flags & NVAR_INLINE_GUID) != 0 ||
                          (target.GuidCount > static_cast<INT16>(MAX_GUID_INDEX) && !known);
  const UINT64 beside = HeadRecordOverhead(inlineGuid, authenticated) + CopiedNameBytes(name, length);
  // One head record holding the value, or an empty one and an update record.
  const bool oneRecord = size <= NVAR_MAX_SIZE && beside + size <= NVAR_MAX_SIZE;
  const UINT64 headTotal = oneRecord ? beside + size : beside;
  if (headTotal > NVAR_MAX_SIZE) return EFI_OUT_OF_RESOURCES;
  if (!Fits(target, headTotal, known ? 0 : GUID_TABLE_ENTRY_SIZE)) return EFI_OUT_OF_RESOURCES;
  if (!inlineGuid && !known) {
    if (!guids.Enter(guid, target.GuidCount)) return EFI_OUT_OF_RESOURCES;
    target.GuidCount = static_cast<INT16>(target.GuidCount + 1);
  }
  target.Used += headTotal;
  if (oneRecord) return EFI_SUCCESS;
  // The update record keeps the head record's attributes by construction, and
  // its value differs from the empty head's (an empty value fits any head).
  const UINT64 update =
      NVAR_HEADER_SIZE + size + (authenticated ? NVAR_AUTH_UPDATE_EXT_SIZE : 0);
  if (size > NVAR_MAX_SIZE || update > NVAR_MAX_SIZE || !Fits(target, update, 0)) {
    return EFI_OUT_OF_RESOURCES;
  }
  target.Used += update;
  return EFI_SUCCESS;
}

// The copy's walk: a record nobody can find by name, or with an empty name,
// is not copied; a variable is copied once, from its first occurrence.
EFI_STATUS MeasureEachVariable(const VariableStore* source, CopyIndex& index,
                               CompactedSize& target, GuidTally& guids) {
  for (NvarRecord* r = FirstActiveRecord(source); r != nullptr;
       r = NextActiveAfterValid(r, source)) {
    INTN length = 0;
    const UINT8* guid = nullptr;
    CopyIndexEntry* entry = index.MeetSourceRecord(r, &length, &guid);
    if (index.Overflowed()) return EFI_OUT_OF_RESOURCES;
    if (entry == nullptr || length == 0) continue;
    if (2 * (static_cast<UINT64>(length) + 1) > source->Size) return EFI_BUFFER_TOO_SMALL;
    if (entry->InTarget()) continue;
    NvarRecord* head = entry->SourceRecord(source);
    if (head == nullptr) continue;
    // The same variable: a name of the same characters, the same GUID bytes.
    const EFI_STATUS status = MeasureVariable(head, length, guid, source, target, guids);
    if (EFI_ERROR(status)) return status;
    entry->MarkCopied();
  }
  return EFI_SUCCESS;
}

}  // namespace

INTN CompactedSize::RecordRoom() const {
  // Entry 0 of the table lies 16 bytes below the image's end.
  const INTN tableTop = static_cast<INTN>(Size) - static_cast<INTN>(GUID_TABLE_ENTRY_SIZE);
  return tableTop - static_cast<INTN>(GUID_TABLE_ENTRY_SIZE) * GuidCount -
         static_cast<INTN>(NVAR_HEADER_SIZE) - static_cast<INTN>(Used);
}

namespace {

// A header, a GUID index, a name of eight characters and a dozen bytes of
// value: the index is first sized for variables of this size, which leaves a
// quarter of the index that the smallest records need to clear.
constexpr UINT64 kTypicalVariableBytes = 32;

// The measure with an index sized for variables of `bytesPerVariable` bytes
// (0: the smallest); `overflowed` when the store holds more variables.
EFI_STATUS MeasureWithIndex(const VariableStore* source, UINT64 bytesPerVariable,
                            CompactedSize* size, bool* overflowed) {
  CopyIndex index;
  EFI_STATUS status = bytesPerVariable != 0 ? index.OpenForSourceOnly(source, bytesPerVariable)
                                            : index.Open(source, nullptr);
  if (EFI_ERROR(status)) return status;
  GuidTally guids;
  status = guids.Open(source->Size);
  if (!EFI_ERROR(status)) {
    CompactedSize target{source->Size, source->HeaderSize, 0};
    status = MeasureEachVariable(source, index, target, guids);
    if (!EFI_ERROR(status)) *size = target;
    guids.Close();
  }
  *overflowed = index.Overflowed();
  index.Close();
  return status;
}

}  // namespace

EFI_STATUS MeasureCompactedCopy(const VariableStore* source, CompactedSize* size) {
  // The copy's image and its name buffer each take a slot as large as the store.
  if (source->Size > ScratchSlotSize()) return EFI_OUT_OF_RESOURCES;
  bool overflowed = false;
  EFI_STATUS status = MeasureWithIndex(source, kTypicalVariableBytes, size, &overflowed);
  // Up to the overflow both walks decide alike; the second one goes on.
  if (overflowed) status = MeasureWithIndex(source, 0, size, &overflowed);
  return status;
}
