// The variable index of one store copy: open addressing with linear probing on
// a scratch slot, each entry the offset of a head record that names the
// variable.
#include "maintenance/copy_index.h"

#include "base/base_memory.h"
#include "store/nvar_record.h"
#include "store/record_match.h"
#include "store/record_walk.h"
#include "store/scratch_pool.h"
#include "store/stored_name.h"

namespace {

// The smallest head record a lookup can find: header, GUID index, an empty
// 8-bit name. No store holds more such records than its bytes allow.
constexpr UINT64 kSmallestFindableRecord = NVAR_INDEX_NAME_OFFSET + 1;

constexpr UINT32 kHashSeed = 2166136261u;
constexpr UINT32 kHashPrime = 16777619u;

UINT32 Mix(UINT32 hash, UINT32 value) { return (hash ^ value) * kHashPrime; }

// Spreads the high bits, which pick the slot.
UINT32 Finish(UINT32 hash) {
  hash ^= hash >> 16;
  hash *= 0x85EBCA6Bu;
  hash ^= hash >> 13;
  hash *= 0xC2B2AE35u;
  return hash ^ (hash >> 16);
}

UINT32 HashGuid(UINT32 hash, const UINT8* guid) {
  for (UINTN i = 0; i < sizeof(EFI_GUID); ++i) hash = Mix(hash, guid[i]);
  return Finish(hash);
}

// Characters before the terminator, then the GUID bytes: the same for a record
// and for the name and GUID that find it.
UINT32 HashName(const CHAR16* name, const EFI_GUID* guid) {
  UINT32 hash = kHashSeed;
  for (UINTN i = 0; name[i] != 0; ++i) hash = Mix(hash, name[i]);
  return HashGuid(hash, reinterpret_cast<const UINT8*>(guid));
}

UINT32 HashRecord(const StoredName& name, INTN length, const UINT8* guid) {
  UINT32 hash = kHashSeed;
  for (INTN i = 0; i < length; ++i) hash = Mix(hash, name.At(static_cast<UINTN>(i)));
  return HashGuid(hash, guid);
}

// Whether two findable head records name the same variable, as a lookup by
// name sees it: equal characters and equal GUID bytes, whatever the encodings.
bool SameVariable(const NvarRecord* a, const VariableStore* storeA, const NvarRecord* b,
                  const VariableStore* storeB) {
  if (CompareMem(RecordGuid(a, storeA), RecordGuid(b, storeB), sizeof(EFI_GUID)) != 0) {
    return false;
  }
  const StoredName nameA(a);
  const StoredName nameB(b);
  for (UINTN i = 0;; ++i) {  // both names end inside their records
    const CHAR16 character = nameA.At(i);
    if (character != nameB.At(i)) return false;
    if (character == 0) return true;
  }
}

UINT64 UsedBytes(const VariableStore* store) {
  return AddressOf(store->FreeStart) - AddressOf(store->Base);
}

}  // namespace

NvarRecord* CopyIndexEntry::SourceRecord(const VariableStore* source) const {
  if ((bits_ & kInSource) == 0) return nullptr;
  return reinterpret_cast<NvarRecord*>(source->Base + (bits_ & kOffsetMask));
}

EFI_STATUS CopyIndex::Open(const VariableStore* source, const VariableStore* target) {
  constexpr UINT64 kLargestStore = UINT64{CopyIndexEntry::kOffsetMask} + 1;
  if (source->Size > kLargestStore || target->Size > kLargestStore) return EFI_OUT_OF_RESOURCES;
  // Every variable has an entry from a record of one store or the other; twice
  // that many slots keep the probes short, and one free slot ends every probe.
  const UINT64 variables =
      (UsedBytes(source) + UsedBytes(target)) / kSmallestFindableRecord + 1;
  const UINT64 fitting = ScratchSlotSize() / sizeof(CopyIndexEntry);
  if (fitting <= variables) return EFI_OUT_OF_RESOURCES;
  const UINT64 capacity = 2 * variables < fitting ? 2 * variables : fitting;
  entries_ = static_cast<CopyIndexEntry*>(AcquireScratch(capacity * sizeof(CopyIndexEntry)));
  if (entries_ == nullptr) return EFI_OUT_OF_RESOURCES;
  SetMem(entries_, capacity * sizeof(CopyIndexEntry), 0xFF);
  source_ = source;
  target_ = target;
  capacity_ = static_cast<UINT32>(capacity);
  EnterTarget();
  return EFI_SUCCESS;
}

void CopyIndex::Close() {
  ReleaseScratch(entries_);
  entries_ = nullptr;
}

const VariableStore* CopyIndex::StoreOf(CopyIndexEntry entry) const {
  return (entry.bits_ & CopyIndexEntry::kInSource) != 0 ? source_ : target_;
}

NvarRecord* CopyIndex::RecordOf(CopyIndexEntry entry) const {
  return reinterpret_cast<NvarRecord*>(StoreOf(entry)->Base +
                                       (entry.bits_ & CopyIndexEntry::kOffsetMask));
}

CopyIndexEntry* CopyIndex::Slot(UINT32 hash) const {
  return entries_ + ((UINT64{hash} * capacity_) >> 32);
}

CopyIndexEntry* CopyIndex::Next(CopyIndexEntry* slot) const {
  ++slot;
  return slot == entries_ + capacity_ ? entries_ : slot;
}

CopyIndexEntry* CopyIndex::Locate(const NvarRecord* record, const VariableStore* store) const {
  const StoredName name(record);
  CopyIndexEntry* slot = Slot(HashRecord(name, name.Length(), RecordGuid(record, store)));
  while (slot->bits_ != CopyIndexEntry::kEmpty &&
         !SameVariable(RecordOf(*slot), StoreOf(*slot), record, store)) {
    slot = Next(slot);
  }
  return slot;
}

namespace {

// Whether a lookup by name can find the record: its name ends inside it and its
// GUID lies inside the image.
bool Findable(const NvarRecord* record, const VariableStore* store) {
  return StoredName(record).Length() >= 0 && RecordGuid(record, store) != nullptr;
}

UINT32 OffsetIn(const VariableStore* store, const NvarRecord* record) {
  return static_cast<UINT32>(AddressOf(record) - AddressOf(store->Base));
}

}  // namespace

void CopyIndex::EnterTarget() {
  for (NvarRecord* r = FirstActiveRecord(target_); r != nullptr; r = NextActiveRecord(r, target_)) {
    if (!Findable(r, target_)) continue;
    CopyIndexEntry* slot = Locate(r, target_);
    if (slot->bits_ != CopyIndexEntry::kEmpty) continue;  // the first occurrence decides
    const StoredName name(r);
    UINTN size = 0;
    const bool readable =
        GetRecordData(r, name.SizeWithTerminator(static_cast<UINTN>(name.Length())), target_,
                      &size) != nullptr;
    slot->bits_ = OffsetIn(target_, r) |
                  (readable ? CopyIndexEntry::kInTarget : CopyIndexEntry::kUnreadable);
  }
}

CopyIndexEntry* CopyIndex::MeetSourceRecord(const NvarRecord* record) {
  if (!Findable(record, source_)) return nullptr;
  CopyIndexEntry* slot = Locate(record, source_);
  const UINT32 at = OffsetIn(source_, record) | CopyIndexEntry::kInSource;
  if (slot->bits_ == CopyIndexEntry::kEmpty) {
    slot->bits_ = at;
  } else if ((slot->bits_ & CopyIndexEntry::kInSource) == 0) {
    // Known from the target: keep what the target holds, note the source record.
    slot->bits_ = (slot->bits_ & (CopyIndexEntry::kInTarget | CopyIndexEntry::kUnreadable)) | at;
  }
  return slot;
}

CopyIndexEntry* CopyIndex::Find(const CHAR16* name, const EFI_GUID* guid) const {
  if (name == nullptr || guid == nullptr) return nullptr;
  for (CopyIndexEntry* slot = Slot(HashName(name, guid)); slot->bits_ != CopyIndexEntry::kEmpty;
       slot = Next(slot)) {
    if (MatchRecord(RecordOf(*slot), name, guid, nullptr, StoreOf(*slot))) return slot;
  }
  return nullptr;
}
