// The region format of the main store on flash: each region is a firmware
// volume whose FFS state byte tells which region holds the store.
#pragma once

#include "store/store_header.h"
#include "uefi/efi_types.h"

// Logical FFS state meaning "no state": a stored 0xFF or an image that is no volume.
inline constexpr UINT8 REGION_STATE_NONE = 32;
inline constexpr UINT32 FFS_FILE_HEADER_SIZE = 24;
inline constexpr UINT32 FFS_STATE_OFFSET = 23;  // in the file header
// A valid region that this system did not commit (programmed from outside):
// Load takes it over.
inline constexpr UINT8 REGION_STATE_NOT_COMMITTED = 0x07;
// The bytes at the start of a region that Load reads to choose one: the
// largest header the header rule accepts and the file header behind it, whose
// State byte is the last they need. Every main-store image is at least this
// large (Load refuses smaller ones), so header probes read within it.
inline constexpr UINT32 REGION_PROBE_SIZE = STORE_HEADER_SIZE_MAX + FFS_FILE_HEADER_SIZE;
static_assert(STORE_HEADER_SIZE_MAX + FFS_STATE_OFFSET < REGION_PROBE_SIZE,
              "the State byte behind every accepted header is probed");

// Size of the firmware-volume header at the start of `image` (0: not a volume).
UINT32 ImageVolumeHeaderSize(const UINT8* image);

// FvLength of the volume header at the start of `image`.
UINT64 ImageVolumeLength(const UINT8* image);

// The logical state of an image: NOT of its stored State byte.
UINT8 ImageRegionState(const UINT8* image);

// A state is valid with EFI_FILE_DATA_VALID and none of the bits 0xE0.
bool IsValidRegionState(UINT8 state);

struct RegionPreference {
  bool PreferFirst;
  bool SecondValid;
};
RegionPreference PreferRegion(UINT8 first, UINT8 second);
