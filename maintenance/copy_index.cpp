// The variable index of one store copy: open addressing with linear probing on
// a scratch slot, each entry the offset of a head record that names the
// variable.
#include "maintenance/copy_index.h"

#include "base/base_memory.h"
#include "base/little_endian.h"
#include "maintenance/variable_hash.h"
#include "store/nvar_record.h"
#include "store/record_match.h"
#include "store/record_walk.h"
#include "store/scratch_pool.h"
#include "store/stored_name.h"

namespace {

// The smallest head record a lookup can find: header, GUID index, an empty
// 8-bit name. No store holds more such records than its bytes allow.
constexpr UINT64 kSmallestFindableRecord = NVAR_INDEX_NAME_OFFSET + 1;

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
  if (store == nullptr) return 0;
  return AddressOf(store->FreeStart) - AddressOf(store->Base);
}

// Entries that the head records of `bytes` used bytes can need.
UINT64 MostVariables(UINT64 bytes) { return bytes / kSmallestFindableRecord; }

}  // namespace

EFI_STATUS CopyIndex::Open(const VariableStore* source, const VariableStore* target,
                           UINT64 spareBytes) {
  if (source->Size > kLargestStore || (target != nullptr && target->Size > kLargestStore)) {
    return EFI_OUT_OF_RESOURCES;
  }
  // Every variable has an entry from a record of one store or the other; twice
  // that many slots keep the probes short, and one free slot ends every probe.
  const UINT64 variables = MostVariables(UsedBytes(source) + UsedBytes(target)) + 1;
  const UINT64 fitting = ScratchSlotSize() / sizeof(CopyIndexEntry);
  if (fitting <= variables) return EFI_OUT_OF_RESOURCES;
  // The spare room is kept only where the slot has it: the copy itself must
  // not fail for it.
  UINT64 spare = MostVariables(spareBytes);
  if (fitting <= variables + spare) spare = 0;
  const UINT64 wanted = 2 * (variables + spare);
  const EFI_STATUS status = Take(wanted < fitting ? wanted : fitting);
  if (EFI_ERROR(status)) return status;
  images_[CopyIndexEntry::kTargetImage] = target;
  images_[CopyIndexEntry::kSourceImage] = source;
  reserved_ = variables;
  limit_ = variables;  // never reached
  if (target != nullptr) EnterTarget();
  return EFI_SUCCESS;
}

EFI_STATUS CopyIndex::OpenForSourceOnly(const VariableStore* source, UINT64 bytesPerVariable) {
  if (source->Size > kLargestStore) return EFI_OUT_OF_RESOURCES;
  if (bytesPerVariable <= kSmallestFindableRecord) return Open(source, nullptr);
  const UINT64 variables = UsedBytes(source) / bytesPerVariable + 1;
  // Twice as many slots as variables, as Open keeps them.
  if (ScratchSlotSize() / sizeof(CopyIndexEntry) <= 2 * variables) {
    return Open(source, nullptr);
  }
  const EFI_STATUS status = Take(2 * variables);
  if (EFI_ERROR(status)) return status;
  images_[CopyIndexEntry::kSourceImage] = source;
  reserved_ = variables;
  limit_ = variables;
  return EFI_SUCCESS;
}

EFI_STATUS CopyIndex::Take(UINT64 capacity) {
  entries_ = static_cast<CopyIndexEntry*>(AcquireScratch(capacity * sizeof(CopyIndexEntry)));
  if (entries_ == nullptr) return EFI_OUT_OF_RESOURCES;
  SetMem(entries_, capacity * sizeof(CopyIndexEntry), 0xFF);
  capacity_ = static_cast<UINT32>(capacity);
  for (const VariableStore*& image : images_) image = nullptr;
  entered_ = 0;
  overflowed_ = false;
  defaults_ = DefaultsState::kNotAsked;
  return EFI_SUCCESS;
}

void CopyIndex::Close() {
  ReleaseScratch(entries_);
  entries_ = nullptr;
}

const VariableStore* CopyIndex::StoreOf(CopyIndexEntry entry) const {
  return images_[(entry.bits_ & CopyIndexEntry::kImageMask) >> CopyIndexEntry::kImageShift];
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

CopyIndexEntry* CopyIndex::Locate(const NvarRecord* record, UINT64 nameHash, const UINT8* guid,
                                  const VariableStore* store) const {
  CopyIndexEntry* slot = Slot(FinishVariableHash(nameHash, guid));
  while (slot->bits_ != CopyIndexEntry::kEmpty &&
         !SameVariable(RecordOf(*slot), StoreOf(*slot), record, store)) {
    slot = Next(slot);
  }
  return slot;
}

namespace {

UINT32 OffsetIn(const VariableStore* store, const NvarRecord* record) {
  return static_cast<UINT32>(AddressOf(record) - AddressOf(store->Base));
}

}  // namespace

void CopyIndex::EnterTarget() {
  const VariableStore* target = images_[CopyIndexEntry::kTargetImage];
  for (NvarRecord* r = FirstActiveRecord(target); r != nullptr; r = NextActiveRecord(r, target)) {
    // Only a record whose name ends inside it and whose GUID lies inside the
    // image can be found by name.
    const StoredName name(r);
    UINT64 hash = 0;
    const INTN length = HashStoredName(name, &hash);
    const UINT8* guid = RecordGuid(r, target);
    if (length < 0 || guid == nullptr) continue;
    CopyIndexEntry* slot = Locate(r, hash, guid, target);
    if (slot->bits_ != CopyIndexEntry::kEmpty) continue;  // the first occurrence decides
    UINTN size = 0;
    const bool readable =
        GetRecordData(r, name.SizeWithTerminator(static_cast<UINTN>(length)), target, &size) !=
        nullptr;
    slot->bits_ = OffsetIn(target, r) | ImageBits(CopyIndexEntry::kTargetImage) |
                  (readable ? CopyIndexEntry::kInTarget : CopyIndexEntry::kUnreadable);
  }
}

CopyIndexEntry* CopyIndex::MeetSourceRecord(const NvarRecord* record, INTN* nameLength,
                                            const UINT8** guid) {
  const VariableStore* source = images_[CopyIndexEntry::kSourceImage];
  UINT64 hash = 0;
  *nameLength = HashStoredName(StoredName(record), &hash);
  *guid = RecordGuid(record, source);
  if (*nameLength < 0 || *guid == nullptr) return nullptr;  // no lookup by name finds it
  CopyIndexEntry* slot = Locate(record, hash, *guid, source);
  const UINT32 at = OffsetIn(source, record) | ImageBits(CopyIndexEntry::kSourceImage);
  if (slot->bits_ == CopyIndexEntry::kEmpty) {
    if (entered_ == limit_) {
      overflowed_ = true;
      return nullptr;
    }
    ++entered_;
    slot->bits_ = at;
  } else if ((slot->bits_ & CopyIndexEntry::kImageMask) != ImageBits(CopyIndexEntry::kSourceImage)) {
    // Known from the target or a defaults store: keep what it tells, note the
    // source record.
    constexpr UINT32 kKept =
        CopyIndexEntry::kInTarget | CopyIndexEntry::kUnreadable | CopyIndexEntry::kInDefaults;
    slot->bits_ = (slot->bits_ & kKept) | at;
  }
  return slot;
}

CopyIndexEntry* CopyIndex::Find(const CHAR16* name, const EFI_GUID* guid) const {
  if (name == nullptr || guid == nullptr) return nullptr;
  const UINT32 hash =
      FinishVariableHash(HashVariableName(name), reinterpret_cast<const UINT8*>(guid));
  for (CopyIndexEntry* slot = Slot(hash); slot->bits_ != CopyIndexEntry::kEmpty;
       slot = Next(slot)) {
    if (MatchRecord(RecordOf(*slot), name, guid, nullptr, StoreOf(*slot))) return slot;
  }
  return nullptr;
}

namespace {

bool Overlaps(const VariableStore* a, const VariableStore* b) {
  return b != nullptr && AddressOf(a->Base) < AddressOf(b->Base) + b->Size &&
         AddressOf(b->Base) < AddressOf(a->Base) + a->Size;
}

}  // namespace

void CopyIndex::EnterDefaultsStore(UINT32 image) {
  const VariableStore* store = images_[image];
  for (NvarRecord* r = FirstActiveRecord(store); r != nullptr;
       r = NextActiveAfterValid(r, store)) {
    UINT64 hash = 0;
    const INTN length = HashStoredName(StoredName(r), &hash);
    const UINT8* guid = RecordGuid(r, store);
    if (length < 0 || guid == nullptr) continue;  // no lookup by name finds it
    CopyIndexEntry* slot = Locate(r, hash, guid, store);
    if (slot->bits_ == CopyIndexEntry::kEmpty) slot->bits_ = OffsetIn(store, r) | ImageBits(image);
    slot->bits_ |= CopyIndexEntry::kInDefaults;
  }
}

bool CopyIndex::EnterDefaults(const VariableStore* const* stores, UINT32 count) {
  if (defaults_ != DefaultsState::kNotAsked) return defaults_ == DefaultsState::kEntered;
  defaults_ = DefaultsState::kRefused;
  UINT32 image = CopyIndexEntry::kFirstDefaultsImage;
  UINT64 bytes = 0;
  for (UINT32 i = 0; i < count; ++i) {
    const VariableStore* store = stores[i];
    if (FirstActiveRecord(store) == nullptr) continue;  // nothing to enter, no image number
    if (image == kImages || store->Size > kLargestStore ||
        Overlaps(store, images_[CopyIndexEntry::kTargetImage])) {
      return false;
    }
    images_[image++] = store;
    bytes += UsedBytes(store);
  }
  // One slot stays free whatever the stores hold.
  if (reserved_ + MostVariables(bytes) + 1 >= capacity_) return false;
  for (UINT32 i = CopyIndexEntry::kFirstDefaultsImage; i < image; ++i) EnterDefaultsStore(i);
  defaults_ = DefaultsState::kEntered;
  return true;
}
