// The variable lock list: variables that the non-SMM side names before SMM
// ready-to-lock and that SetVariable then refuses to change or delete, except
// through EFI_SMM_VARIABLE_PROTOCOL (LockListEnforced is clear for that call).
//
// The list is one pool in SMRAM: a 24-byte header, then the entries packed one
// after another, each 24 + name size bytes rounded up to a multiple of 8.
// Entries are never removed; a (name, GUID) may be listed more than once.
#pragma once

#include "uefi/efi_guid.h"
#include "uefi/efi_status.h"

inline constexpr UINTN VARIABLE_LOCK_POOL_SIZE = 0x18000;  // what start-up allocates

struct VariableLockPoolHeader {
  UINT8* NextFree;  // where the next entry is written
  UINT64 Limit;     // pool size less the header; free space is Limit - (NextFree - pool start)
  UINT64 Count;     // entries in use
};
static_assert(sizeof(VariableLockPoolHeader) == 24);
static_assert(offsetof(VariableLockPoolHeader, Limit) == 8);
static_assert(offsetof(VariableLockPoolHeader, Count) == 16);

struct VariableLockEntry {
  UINT64 EntrySize;     // 24 + name size, rounded up to a multiple of 8
  EFI_GUID VendorGuid;  // the locked variable's GUID
  // UCS-2 name and its terminator follow.
};
static_assert(sizeof(VariableLockEntry) == 24);
static_assert(offsetof(VariableLockEntry, VendorGuid) == 8);

struct VariableLockList {
  VariableLockPoolHeader* Pool;  // null until start-up has allocated the pool
};

// Makes the `poolSize` bytes at `pool` (normally VARIABLE_LOCK_POOL_SIZE) the
// empty lock list.
//   EFI_INVALID_PARAMETER  pool null or not 8-byte aligned, a size that is not a
//                          multiple of 8 or leaves no room after the header
[[nodiscard]] EFI_STATUS InstallVariableLockPool(void* pool, UINTN poolSize);

// Adds (name, guid) to the list.
//   EFI_INVALID_PARAMETER  name or guid null, or the name empty
//   EFI_ACCESS_DENIED      ready-to-lock has been reached
//   EFI_OUT_OF_RESOURCES   no pool, or the entry does not fit what is left of it
[[nodiscard]] EFI_STATUS RequestVariableLock(const CHAR16* name, const EFI_GUID* guid);

// EFI_WRITE_PROTECTED when the list is in force (ready-to-lock reached and
// LockListEnforced set) and holds (name, guid) exactly; else EFI_SUCCESS.
[[nodiscard]] EFI_STATUS IsVariableLocked(const CHAR16* name, const EFI_GUID* guid);
