// The NVRAM hand-off block that the platform leaves in the HOB list, and the
// mode bits it carries into NvramModeFlags.
#pragma once

#include "uefi/efi_types.h"

// Data of the GUID extension HOB named NvramHobGuid (after its 24-byte header).
struct NvramHandOffBlock {
  UINT64 NvramAddress;   // flash address of the primary region
  UINT64 BackupAddress;  // flash address of the second region; 0 for none
  UINT32 NvramSize;      // size of the store, of each region, in bytes
  UINT32 Reserved;
  UINT32 ModeFlags;      // NVRAM_MODE_... bits
};
static_assert(offsetof(NvramHandOffBlock, BackupAddress) == 8);
static_assert(offsetof(NvramHandOffBlock, NvramSize) == 16);
static_assert(offsetof(NvramHandOffBlock, ModeFlags) == 24);

// "MfgDefaults" is placed first in StoreList, ahead of the main store.
inline constexpr UINT32 NVRAM_MODE_MFG_DEFAULTS = 0x01;
// Rebuild the main store from its defaults at start-up; cleared afterwards.
inline constexpr UINT32 NVRAM_MODE_APPLY_DEFAULTS = 0x02;
// "StdDefaults" is placed ahead of the main store.
inline constexpr UINT32 NVRAM_MODE_DEFAULTS_FIRST = 0x04;
// The main store is loaded from flash read-only and then lives in memory only.
inline constexpr UINT32 NVRAM_MODE_MEMORY_ONLY = 0x08;

// Size of the memory-only main store of a platform without a hand-off block.
inline constexpr UINT32 NVRAM_DEFAULT_STORE_SIZE = 0x30000;
