// The two StoreAccessOps instances and the region format they share.
#pragma once

#include "platform/flash_service.h"
#include "store/store_access_ops.h"

// Stores that live only in memory: the volatile store, temporary images, and
// the main store when the platform keeps NVRAM in memory only.
extern const StoreAccessOps MemoryStoreAccess;

// The main store on flash, with its one or two regions. The nine slots come
// first so that the instance is used wherever a StoreAccessOps is.
struct FlashStoreAccess {
  StoreAccessOps Ops;
  UINT64 AlternateRegion;  // flash address of the second region; 0 with one region
  INT64 FlashOffset;       // CurrentRegion minus the memory image address
  UINT64 CurrentRegion;    // flash address of the region in use
  FlashDevice* Device;
};
static_assert(offsetof(FlashStoreAccess, Ops) == 0);
static_assert(offsetof(FlashStoreAccess, AlternateRegion) == 72);
static_assert(offsetof(FlashStoreAccess, Device) == 96);

// The slots with zero region fields; the main-store set-up copies it into the
// one instance and fills in the regions and the device.
extern const FlashStoreAccess FlashStoreAccessTemplate;
extern FlashStoreAccess gFlashStoreAccess;

// --- Region format -----------------------------------------------------------

// Logical FFS state meaning "no state": a stored 0xFF or an image that is no volume.
inline constexpr UINT8 REGION_STATE_NONE = 32;
inline constexpr UINT32 FFS_FILE_HEADER_SIZE = 24;
inline constexpr UINT32 FFS_STATE_OFFSET = 23;  // in the file header
// Every main-store image is at least this large (Load refuses smaller ones), so
// header probes read within it.
inline constexpr UINT32 REGION_PROBE_SIZE = 256;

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
