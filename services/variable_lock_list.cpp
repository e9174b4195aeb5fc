// Adding to and searching the variable lock list.
#include "services/variable_lock_list.h"

#include "base/base_memory.h"
#include "services/bounded_name_size.h"
#include "services/services_state.h"
#include "store/driver_flags.h"

namespace {

// Keeps a list of protected (name, GUID) pairs in one memory block and answers whether a given
// pair is on it. InstallVariableLockPool has to run first, since it writes the header that the
// other two functions reach through gServices.LockList.Pool. RequestVariableLock appends at
// NextFree while ReadyToLockReached is clear, and IsVariableLocked consults the entries once that
// flag is set, so adding and enforcing never overlap.
constexpr UINT64 kEntryHeaderSize = sizeof(VariableLockEntry);

UINT8* PoolStart(VariableLockPoolHeader* pool) { return reinterpret_cast<UINT8*>(pool); }

UINT64 RoundUpTo8(UINT64 size) { return (size + 7) & ~UINT64{7}; }

// Exact, character for character, the terminator included.
bool SameName(const CHAR16* a, const CHAR16* b) {
  for (;; ++a, ++b) {
    if (*a != *b) return false;
    if (*a == 0) return true;
  }
}

}  // namespace

EFI_STATUS InstallVariableLockPool(void* pool, UINTN poolSize) {
  if (pool == nullptr || AddressOf(pool) % 8 != 0 || poolSize % 8 != 0 ||
      poolSize <= sizeof(VariableLockPoolHeader)) {
    return EFI_INVALID_PARAMETER;
  }
  auto* header = static_cast<VariableLockPoolHeader*>(pool);
  header->NextFree = PoolStart(header) + sizeof(VariableLockPoolHeader);
  header->Limit = poolSize - sizeof(VariableLockPoolHeader);
  header->Count = 0;
  gServices.LockList.Pool = header;
  return EFI_SUCCESS;
}

EFI_STATUS RequestVariableLock(const CHAR16* name, const EFI_GUID* guid) {
  if (guid == nullptr || name == nullptr || name[0] == 0) return EFI_INVALID_PARAMETER;
  if (gDriverFlags.ReadyToLockReached != 0) return EFI_ACCESS_DENIED;
  VariableLockPoolHeader* pool = gServices.LockList.Pool;
  if (pool == nullptr) return EFI_OUT_OF_RESOURCES;
  // Used space, free space and entry sizes are all multiples of 8, so an entry
  // that fits before rounding still fits after it. (The free space counts the
  // header twice: the last 24 bytes of the pool are never used.)
  const UINT64 used = AddressOf(pool->NextFree) - AddressOf(pool);
  // The subtraction below is unsigned: without this test an overfull pool would wrap to a huge
  // free size.
  if (used >= pool->Limit) return EFI_OUT_OF_RESOURCES;
  const UINT64 free = pool->Limit - used;
  if (free <= kEntryHeaderSize) return EFI_OUT_OF_RESOURCES;
  const UINT64 room = free - kEntryHeaderSize;
  const UINTN nameSize = BoundedNameSize(name, room);
  // BoundedNameSize returns room + 1 when it finds no terminator within room, so an unterminated
  // or overlong name is refused here.
  if (nameSize > room) return EFI_OUT_OF_RESOURCES;

  // Rounding keeps the next entry 8-byte aligned: the name "Ab" takes 6 bytes, 24 + 6 = 30, and
  // EntrySize becomes 32.
  VariableLockEntry entry{RoundUpTo8(kEntryHeaderSize + nameSize), *guid};
  CopyMem(pool->NextFree, &entry, sizeof(entry));
  CopyMem(pool->NextFree + kEntryHeaderSize, name, nameSize);
  pool->NextFree += entry.EntrySize;
  pool->Count += 1;
  return EFI_SUCCESS;
}

EFI_STATUS IsVariableLocked(const CHAR16* name, const EFI_GUID* guid) {
  VariableLockPoolHeader* pool = gServices.LockList.Pool;
  if (pool == nullptr || gDriverFlags.ReadyToLockReached == 0 ||
      gDriverFlags.LockListEnforced == 0 || name == nullptr || guid == nullptr) {
    return EFI_SUCCESS;
  }
  const UINT8* at = PoolStart(pool) + sizeof(VariableLockPoolHeader);
  // Entries vary in length, so the walk steps by EntrySize, and it ends at Count or NextFree,
  // whichever comes first.
  for (UINT64 i = 0; i < pool->Count && AddressOf(at) < AddressOf(pool->NextFree); ++i) {
    const auto* entry = reinterpret_cast<const VariableLockEntry*>(at);
    const auto* listed = reinterpret_cast<const CHAR16*>(at + kEntryHeaderSize);
    if (GuidEquals(entry->VendorGuid, *guid) && SameName(listed, name)) return EFI_WRITE_PROTECTED;
    at += entry->EntrySize;
  }
  return EFI_SUCCESS;
}
