// Record-level readers over one store: the physical walk, the active walk, the
// per-record operations and the per-store enumeration primitives.
#include <cstring>
#include <memory>

#include "fuzz/fuzz_check.h"
#include "fuzz/store_image_readers.h"
#include "base/base_memory.h"
#include "store/record_match.h"
#include "store/record_read.h"
#include "store/record_walk.h"
#include "store/store_enumeration.h"
#include "uefi/variable_attributes.h"

namespace nvfuzz {
namespace {

// The tests are ordered so that no subtraction wraps: `at - base` is reached only once `at >=
// base`, and `store.Size - n` only once `n <= store.Size`. In a store of 100 bytes, a 16-byte
// range passes at offset 84 and fails at 85.
bool Inside(const void* p, std::size_t n, const VariableStore& store) {
  const UINTN at = AddressOf(p);
  const UINTN base = AddressOf(store.Base);
  return at >= base && n <= store.Size && at - base <= store.Size - n;
}

// Reads every byte of a range, so that AddressSanitizer sees it.
void Touch(const UINT8* p, std::size_t n) {
  // The copy is exactly `n` bytes. With `n` zero `p` is never used, so an empty range may come
  // with any pointer.
  std::unique_ptr<UINT8[]> copy(new UINT8[n]);
  if (n != 0) std::memcpy(copy.get(), p, n);
}

// Characters of the stored name when its terminator lies wholly inside the
// record; -1 otherwise. Written here independently of the driver.
long StoredNameChars(const NvarRecord* r) {
  const std::size_t start = (r->Flags & NVAR_INLINE_GUID) != 0 ? 26 : 11;
  // A record that ends at or before the name's first byte has no name. Returning here also keeps
  // `r->Size - start` from wrapping.
  if (r->Size <= start) return -1;
  const UINT8* s = RecordBytes(r) + start;
  const std::size_t room = r->Size - start;
  const std::size_t unit = (r->Flags & NVAR_ASCII_NAME) != 0 ? 1 : 2;
  // The bound covers a whole unit, so a two-byte read never crosses the record's end: with 5 bytes
  // of room, units at 0 and 2 are examined and the odd last byte is ignored. A two-byte terminator
  // found at byte 4 gives 2 characters.
  for (std::size_t i = 0; i + unit <= room; i += unit) {
    if (s[i] == 0 && (unit == 1 || s[i + 1] == 0)) return static_cast<long>(i / unit);
  }
  return -1;
}

// Holds GetRecordData and ReadRecordData against each other for one record. `nameSize` is the
// stored name's length in bytes, terminator included, or 0 for a record that is not a head.
// `current` is what FindCurrentRecord gave for `record`, and may be a later record.
void CheckData(NvarRecord* record, UINTN nameSize, const VariableStore& store,
               const NvarRecord* current) {
  UINTN dataSize = 0;
  UINT8* data = GetRecordData(record, nameSize, &store, &dataSize);
  UINT32 attributes = 0;
  UINTN size = 0;
  // With `size` 0 and no buffer this is a size probe: it may succeed only when there is no data,
  // and otherwise must report the size needed.
  EFI_STATUS status = ReadRecordData(record, nameSize, &attributes, &size, nullptr, &store);
  if (data == nullptr) {
    FUZZ_CHECK(status == EFI_ABORTED);
    return;
  }
  // The data must lie in `current`, not in `record`, since a head's value may be held by a later
  // record.
  FUZZ_CHECK(data >= RecordBytes(current) &&
             data + dataSize <= RecordBytes(current) + current->Size);
  Touch(data, dataSize);
  FUZZ_CHECK(size == dataSize);
  if (dataSize == 0) {
    FUZZ_CHECK(status == EFI_SUCCESS);
    return;
  }
  FUZZ_CHECK(status == EFI_BUFFER_TOO_SMALL);
  // The buffer has exactly the reported size, so that AddressSanitizer catches a write of even one
  // byte more.
  std::unique_ptr<UINT8[]> buffer(new UINT8[size]);
  FUZZ_CHECK(ReadRecordData(record, nameSize, nullptr, &size, buffer.get(), &store) ==
             EFI_SUCCESS);
  FUZZ_CHECK(size == dataSize && std::memcmp(buffer.get(), data, size) == 0);
}

void CheckHeadRecord(NvarRecord* r, const VariableStore& store, const NvarRecord* current) {
  const auto* guid = RecordGuid(r, &store);  // bytes: a record's GUID is not aligned
  if (guid != nullptr) FUZZ_CHECK(Inside(guid, sizeof(EFI_GUID), store));
  UINT32 attributes = 0;
  FUZZ_CHECK(GetRecordAttributes(r, &store, &attributes) == EFI_SUCCESS);
  // The non-volatile attribute has to follow the store's flag, whatever the record itself says.
  FUZZ_CHECK(((attributes & EFI_VARIABLE_NON_VOLATILE) != 0) ==
             ((store.Flags & STORE_NON_VOLATILE) != 0));

  const long chars = StoredNameChars(r);
  // A record matches even itself only if its name is terminated inside it and its GUID can be
  // resolved. Everything below needs both, hence the return that follows.
  FUZZ_CHECK(IsSameVariable(r, &store, r, &store) == (chars >= 0 && guid != nullptr));
  if (chars < 0 || guid == nullptr) return;
  EFI_GUID vendor;
  std::memcpy(&vendor, guid, sizeof vendor);
  const UINTN unit = (r->Flags & NVAR_ASCII_NAME) != 0 ? 1 : 2;
  if (chars == 0) {
    // Never enumerated (passed back, an empty name restarts a walk), but found.
    UINTN storedSize = 0;
    FUZZ_CHECK(MatchRecord(r, u"", &vendor, &storedSize, &store) && storedSize == unit);
    CheckData(r, storedSize, store, current);
    return;
  }

  // The name as enumeration copies it out, into an exactly sized buffer.
  VariableStore scratch = store;
  // A size of 0 asks for the length. The 0xFFFF in `none` shows that the refused call wrote
  // nothing to the buffer.
  UINTN nameSize = 0;
  EFI_GUID copiedGuid{};
  CHAR16 none[1] = {0xFFFF};
  FUZZ_CHECK(CopyRecordName(r, none, &nameSize, &copiedGuid, &scratch, false) ==
             EFI_BUFFER_TOO_SMALL);
  // The size is for CHAR16 output even when the record stores ASCII: 3 characters need 2 * (3 + 1)
  // = 8 bytes.
  FUZZ_CHECK(nameSize == 2 * (static_cast<UINTN>(chars) + 1) && none[0] == 0xFFFF);
  std::unique_ptr<CHAR16[]> name(new CHAR16[nameSize / 2]);
  FUZZ_CHECK(CopyRecordName(r, name.get(), &nameSize, &copiedGuid, &scratch, false) ==
             EFI_SUCCESS);
  // Copying a name also moves the descriptor's EnumCursor to the record, which is why the calls
  // get `scratch` and not the const `store`.
  FUZZ_CHECK(scratch.EnumCursor == r && name[nameSize / 2 - 1] == 0);
  FUZZ_CHECK(std::memcmp(&copiedGuid, &vendor, sizeof(EFI_GUID)) == 0);

  // The copied name must find its own record again.
  UINTN storedSize = 0;
  FUZZ_CHECK(MatchRecord(r, name.get(), &copiedGuid, &storedSize, &store));
  // This size counts units as stored, not as copied: a 3-character name takes 4 bytes in ASCII and
  // 8 in two-byte characters.
  FUZZ_CHECK(storedSize == unit * (static_cast<UINTN>(chars) + 1));
  CheckData(r, storedSize, store, current);
}

void CheckRecord(NvarRecord* r, const VariableStore& store) {
  FUZZ_CHECK(IsValidRecord(r, &store));
  FUZZ_CHECK(Inside(r, r->Size, store) && RecordBytes(r) + r->Size <= store.FreeStart);
  (void)RecordChecksum(r);
  const UINT16 trailer = RecordTrailerSize(r);
  FUZZ_CHECK(trailer == 0 || (trailer >= NVAR_EXT_MIN_SIZE && trailer <= r->Size - 10));
  NvarRecord* current = FindCurrentRecord(r, &store);
  FUZZ_CHECK(current != nullptr && AddressOf(current) >= AddressOf(r) && IsValidRecord(current, &store));
  // The chain ends at its current record, which reads the same taken as a
  // chain of its own, and never runs into another variable's head record.
  FUZZ_CHECK(NextChainRecord(r, current, &store) == nullptr);
  FUZZ_CHECK(FindCurrentRecord(current, &store) == current);
  FUZZ_CHECK(current == r || !IsHeadRecord(current) || IsSameVariable(r, &store, current, &store));
  if (IsHeadRecord(r)) {
    CheckHeadRecord(r, store, current);
  } else {
    CheckData(r, 0, store, current);
  }
}

// GetNextVariableInStore from the empty name: each step moves forward.
void EnumerateStore(const VariableStore& installed, std::size_t bound) {
  // Enumeration moves EnumCursor, so it runs on a copy and leaves the caller's descriptor alone.
  VariableStore store = installed;
  std::unique_ptr<CHAR16[]> name(new CHAR16[0x10000]);
  name[0] = 0;
  EFI_GUID guid{};
  const NvarRecord* last = nullptr;
  for (std::size_t steps = 0;; ++steps) {
    FUZZ_CHECK(steps <= bound);
    // Set again on each round because the call writes the name's size back. 0x20000 bytes are the
    // 0x10000 two-byte characters allocated above.
    UINTN size = 0x20000;
    EFI_STATUS status = GetNextVariableInStore(&size, name.get(), &guid, &store);
    if (status == EFI_NOT_FOUND) break;
    // Strictly rising addresses rule out both a repeated record and a cycle. `last` starts as
    // null, so the first record passes.
    FUZZ_CHECK(status == EFI_SUCCESS && AddressOf(store.EnumCursor) > AddressOf(last));
    last = store.EnumCursor;
  }
}

}  // namespace

void WalkStore(const VariableStore& installed) {
  const VariableStore store = installed;
  // Each record takes at least NVAR_MIN_SIZE bytes, so a walk with more steps than this is not
  // advancing. The 2 is slack for rounding and the ends of the walk.
  const std::size_t bound = store.Size / NVAR_MIN_SIZE + 2;

  std::size_t steps = 0;
  NvarRecord* r = store.FirstRecord;
  // The first position may hold no valid record, in which case the walk starts at the next valid
  // one, or not at all.
  if (!IsValidRecord(r, &store)) r = NextValidRecord(r, &store);
  for (; r != nullptr; r = NextValidRecord(r, &store)) {
    FUZZ_CHECK(++steps <= bound);
    CheckRecord(r, store);
  }

  steps = 0;
  const NvarRecord* previous = nullptr;
  for (NvarRecord* a = FirstActiveRecord(&store); a != nullptr; a = NextActiveRecord(a, &store)) {
    FUZZ_CHECK(++steps <= bound);
    FUZZ_CHECK(IsActiveRecord(a) && IsValidRecord(a, &store) &&
               AddressOf(a) > AddressOf(previous));
    // The result is dropped because neighbours may or may not share a name; the call is made for
    // the reads it does across two records.
    if (previous != nullptr) (void)IsSameVariable(previous, &store, a, &store);
    NvarRecord* visible = NextVisibleRecord(a, &store, true);
    FUZZ_CHECK(visible == nullptr || (AddressOf(visible) > AddressOf(a) && (visible->Flags & NVAR_RUNTIME) != 0));
    previous = a;
  }

  EnumerateStore(store, bound);
}

}  // namespace nvfuzz
