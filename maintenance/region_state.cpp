// Which of two NVRAM regions holds the store: the FFS State byte rules.
#include "maintenance/region_state.h"

#include "base/base_memory.h"
#include "store/store_header.h"
#include "uefi/firmware_volume.h"

UINT32 ImageVolumeHeaderSize(const UINT8* image) {
  // Load decides from the probed bytes alone and reads nothing beyond them;
  // they hold every header the rule accepts, with its file header.
  return GetStoreHeaderSize(image, REGION_PROBE_SIZE);
}

UINT64 ImageVolumeLength(const UINT8* image) {
  UINT64 length;
  CopyMem(&length, image + offsetof(EFI_FIRMWARE_VOLUME_HEADER, FvLength), sizeof(length));
  return length;
}

UINT8 ImageRegionState(const UINT8* image) {
  const UINT32 header = ImageVolumeHeaderSize(image);
  if (header == 0) return REGION_STATE_NONE;
  const UINT8 stored = image[header + FFS_STATE_OFFSET];
  return stored == 0xFF ? REGION_STATE_NONE : static_cast<UINT8>(~stored);
}

bool IsValidRegionState(UINT8 state) {
  return (state & EFI_FILE_DATA_VALID) != 0 && (state & 0xE0) == 0;
}

RegionPreference PreferRegion(UINT8 first, UINT8 second) {
  RegionPreference result{IsValidRegionState(first), IsValidRegionState(second)};
  if (!result.PreferFirst || !result.SecondValid) return result;
  if ((second & EFI_FILE_DELETED) != 0) {
    result.PreferFirst = true;
  } else if ((first & EFI_FILE_DELETED) != 0) {
    result.PreferFirst = false;
  } else if ((first & EFI_FILE_MARKED_FOR_UPDATE) != 0) {
    result.PreferFirst = (second & EFI_FILE_MARKED_FOR_UPDATE) != 0;
  } else {
    result.PreferFirst = true;
  }
  return result;
}
