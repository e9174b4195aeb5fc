// Locating each variable of a new defaults image in it and in the current
// image. A lookup by name scans an image from its start, so looking every
// variable up would cost the square of their number; instead the new image's
// own record and the current image's next record are taken whenever the
// filters of the records passed prove that no earlier record holds the same
// variable, which is what a lookup would have found. Anything else (an order
// that differs, a repeated variable, a filter collision) falls back to the
// lookup, so the records found are always the lookup's.
#include "services/defaults_image_walk.h"

#include "base/base_memory.h"
#include "store/record_match.h"
#include "store/record_walk.h"
#include "store/store_enumeration.h"
#include "store/stored_name.h"
#include "store/variable_lookup.h"

namespace {

// FNV-1a over the characters, as MatchRecord compares them, then the GUID.
class NameHash {
 public:
  void Add(CHAR16 c) {
    AddByte(static_cast<UINT8>(c));
    AddByte(static_cast<UINT8>(c >> 8));
  }
  void AddGuid(const UINT8* guid) {
    for (UINTN i = 0; i < sizeof(EFI_GUID); ++i) AddByte(guid[i]);
  }
  UINT64 Value() const { return value_; }

 private:
  void AddByte(UINT8 b) { value_ = (value_ ^ b) * 0x100000001B3ull; }
  UINT64 value_ = 0xCBF29CE484222325ull;
};

UINT64 HashOf(const CHAR16* name, const EFI_GUID* guid) {
  NameHash hash;
  for (const CHAR16* c = name; *c != 0; ++c) hash.Add(*c);
  hash.AddGuid(reinterpret_cast<const UINT8*>(guid));
  return hash.Value();
}

// The hash of a named record: one whose enumeration returns it (a terminated,
// non-empty name and a GUID inside the image).
bool HashOfRecord(const NvarRecord* record, const VariableStore* store, UINT64* out) {
  const StoredName stored(record);
  const INTN length = stored.Length();
  const UINT8* guid = RecordGuid(record, store);
  if (length <= 0 || guid == nullptr) return false;
  NameHash hash;
  for (INTN i = 0; i < length; ++i) hash.Add(stored.At(static_cast<UINTN>(i)));
  hash.AddGuid(guid);
  *out = hash.Value();
  return true;
}

// Two bits per variable, from the two halves of its hash.
UINT32 FirstBit(UINT64 hash) { return static_cast<UINT32>(hash % PASSED_NAME_BITS); }
UINT32 SecondBit(UINT64 hash) { return static_cast<UINT32>((hash >> 32) % PASSED_NAME_BITS); }

bool BitSet(const PassedNames& passed, UINT32 bit) {
  return (passed.Bits[bit / 64] & (1ull << (bit % 64))) != 0;
}

void SetBit(PassedNames* passed, UINT32 bit) { passed->Bits[bit / 64] |= 1ull << (bit % 64); }

void Pass(PassedNames* passed, UINT64 hash) {
  SetBit(passed, FirstBit(hash));
  SetBit(passed, SecondBit(hash));
}

bool MayHavePassed(const PassedNames& passed, UINT64 hash) {
  return BitSet(passed, FirstBit(hash)) && BitSet(passed, SecondBit(hash));
}

// The named record after `record` (the first one for null): the records that
// enumeration returns, in its order. Records without a usable name cannot
// match any lookup, so passing over them keeps the filter exact.
NvarRecord* NextNamedRecord(const NvarRecord* record, const VariableStore* store,
                            UINT64* hash) {
  NvarRecord* r = record == nullptr ? FirstActiveRecord(store) : NextActiveRecord(record, store);
  while (r != nullptr && !HashOfRecord(r, store, hash)) r = NextActiveRecord(r, store);
  return r;
}

NvarRecord* Lookup(const CHAR16* name, const EFI_GUID* guid, UINTN* nameSize,
                   const VariableStore* store) {
  *nameSize = 0;
  return FindVariableInStore(name, guid, nameSize, store);
}

}  // namespace

void StartImagePairWalk(VariableStore* newImage, VariableStore* currentImage,
                        ImagePairWalk* walk) {
  ZeroMem(walk, sizeof(*walk));
  walk->NewImage = newImage;
  walk->CurrentImage = currentImage;
  walk->InStep = true;
}

void LocateInBothImages(ImagePairWalk* walk, const CHAR16* name, const EFI_GUID* guid,
                        LocatedVariable* out) {
  const UINT64 hash = HashOf(name, guid);

  // The record enumeration returned is the first to hold the variable unless
  // an earlier returned one does too.
  NvarRecord* returned = walk->NewImage->EnumCursor;
  const bool newFirst = returned != nullptr && !MayHavePassed(walk->NewPassed, hash) &&
                        MatchRecord(returned, name, guid, &out->NewNameSize, walk->NewImage);
  if (!newFirst) out->New = Lookup(name, guid, &out->NewNameSize, walk->NewImage);
  else out->New = returned;
  Pass(&walk->NewPassed, hash);

  // The current image's next named record, when it holds the variable and no
  // record before it does.
  UINT64 nextHash = 0;
  NvarRecord* next = NextNamedRecord(walk->CurrentCursor, walk->CurrentImage, &nextHash);
  const bool holds = next != nullptr && nextHash == hash &&
                     MatchRecord(next, name, guid, &out->CurrentNameSize, walk->CurrentImage);
  if (holds && !MayHavePassed(walk->CurrentPassed, hash)) {
    out->Current = next;
  } else {
    out->Current = Lookup(name, guid, &out->CurrentNameSize, walk->CurrentImage);
  }
  if (!holds) walk->InStep = false;
  if (next != nullptr) {
    Pass(&walk->CurrentPassed, nextHash);
    walk->CurrentCursor = next;
  }
}

bool NewImageHoldsEveryCurrentVariable(ImagePairWalk* walk, CHAR16* name, UINTN nameSize) {
  // In step, every current record up to the cursor held a new image's variable:
  // only the ones after it remain to be looked up.
  VariableStore* current = walk->CurrentImage;
  EFI_GUID guid{};
  name[0] = 0;
  if (walk->InStep && walk->CurrentCursor != nullptr) {
    UINTN size = nameSize;
    if (EFI_ERROR(CopyRecordName(walk->CurrentCursor, name, &size, &guid, current, false))) {
      return false;
    }
  }
  for (;;) {
    UINTN size = nameSize;
    const EFI_STATUS status = GetNextVariableInStore(&size, name, &guid, current);
    if (status == EFI_NOT_FOUND) return true;
    if (EFI_ERROR(status)) return false;
    if (FindVariableInStore(name, &guid, nullptr, walk->NewImage) == nullptr) return false;
  }
}
