// Memory overwrite request control: "MemoryOverwriteRequestControl" asks the
// firmware to clear memory at the next reset, and
// "MemoryOverwriteRequestControlLock" locks that request, with or without an
// 8-byte key. Once SMM ready-to-lock has run, SetVariableEntry passes every
// write through FilterMorWrite before anything else; before that, both are
// ordinary variables.
#pragma once

#include "uefi/efi_guid.h"
#include "uefi/efi_status.h"

inline constexpr UINTN MOR_LOCK_KEY_SIZE = 8;

inline constexpr UINT8 MOR_LOCK_UNLOCKED = 0;
inline constexpr UINT8 MOR_LOCK_LOCKED = 1;
inline constexpr UINT8 MOR_LOCK_LOCKED_WITH_KEY = 2;  // only ever the stored value

inline constexpr UINT8 MOR_CLEAR_MEMORY = 0x01;
inline constexpr UINT8 MOR_DISABLE_AUTO_DETECT = 0x10;

// Reset at every boot; nothing of it survives one.
struct MemoryOverwriteControl {
  BOOLEAN MorFilterActive;  // FilterMorWrite applies its rules
  UINT8 MorLockState;       // MOR_LOCK_UNLOCKED or MOR_LOCK_LOCKED
  // The key of a keyed lock; all zero means none. A secret: it is compared in
  // constant time and cleared as soon as it has been tried.
  UINT8 MorLockKey[MOR_LOCK_KEY_SIZE];
};
