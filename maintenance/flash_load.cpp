// Choosing, loading and checking the flash region of the main store.
#include "maintenance/flash_load.h"

#include "maintenance/flash_device_io.h"
#include "base/base_memory.h"
#include "maintenance/flash_store_access.h"
#include "maintenance/region_state.h"
#include "uefi/firmware_volume.h"

namespace {

constexpr UINT8 kMarkedForUpdateBit = 0x08;

// The logical state of a region on flash, REGION_STATE_NONE when it is no volume.
UINT8 ReadRegionState(FlashDevice* device, UINT64 region, UINT64 offset) {
  UINT32 signature = 0;
  if (EFI_ERROR(device->Read(region + offsetof(EFI_FIRMWARE_VOLUME_HEADER, Signature),
                             sizeof(signature), &signature)) ||
      signature != EFI_FVH_SIGNATURE) {
    return REGION_STATE_NONE;
  }
  UINT8 stored = 0xFF;
  if (EFI_ERROR(device->Read(region + offset, 1, &stored)) || stored == 0xFF) {
    return REGION_STATE_NONE;
  }
  return static_cast<UINT8>(~stored);
}

// Writes one byte of the image through the instance, so memory and flash agree.
EFI_STATUS WriteImageByte(const StoreAccessOps* ops, UINT8* at, UINT8 value) {
  if (!ops->BeginWrite(ops, at, 1)) return EFI_DEVICE_ERROR;
  const BOOLEAN written = ops->WriteRange(ops, at, 1, &value);
  (void)ops->EndWrite(ops, at, 1);
  return written ? EFI_SUCCESS : EFI_DEVICE_ERROR;
}

// After a region that this system did not commit was taken over: marks the
// other region superseded when it still holds a store that could be chosen.
// Left in use, it would win the next boot's choice (of two regions in use the
// primary is taken) and everything written from now on would be lost with it.
EFI_STATUS SupersedeOtherRegion(FlashStoreAccess* flash) {
  if (flash->AlternateRegion == 0) return EFI_SUCCESS;
  UINT8 probe[REGION_PROBE_SIZE];
  if (EFI_ERROR(flash->Device->Read(flash->AlternateRegion, sizeof(probe), probe))) {
    return EFI_DEVICE_ERROR;
  }
  const UINT8 state = ImageRegionState(probe);
  if (!IsValidRegionState(state) || (state & EFI_FILE_DELETED) != 0) return EFI_SUCCESS;
  const UINT32 stateAt = ImageVolumeHeaderSize(probe) + FFS_STATE_OFFSET;
  // Stored inverted: clearing the bit sets EFI_FILE_DELETED.
  const UINT8 superseded = static_cast<UINT8>(probe[stateAt] & ~EFI_FILE_DELETED);
  if (!EnableFlashWrites(flash->Device)) return EFI_DEVICE_ERROR;
  const bool written = FlashWrite(flash->Device, flash->AlternateRegion + stateAt, 1, &superseded);
  (void)flash->Device->DisableWrites();
  return written ? EFI_SUCCESS : EFI_DEVICE_ERROR;
}

}  // namespace

EFI_STATUS FlashLoad(const StoreAccessOps* ops, UINT8* image, UINT64 size, BOOLEAN readOnly,
                     UINT32* headerSize) {
  FlashStoreAccess* flash = FlashInstance(ops);
  FlashDevice* device = flash->Device;
  if (size < REGION_PROBE_SIZE) return EFI_OUT_OF_RESOURCES;
  EFI_STATUS status = device->Read(flash->CurrentRegion, REGION_PROBE_SIZE, image);
  if (EFI_ERROR(status)) return status;

  // Only the first bytes of each region, enough for the State behind every
  // header the header rule accepts, are read to choose one.
  UINT8 first;
  UINT8 second = REGION_STATE_NONE;
  if (flash->AlternateRegion != 0) {
    if (size < 2 * REGION_PROBE_SIZE) return EFI_OUT_OF_RESOURCES;
    status = device->Read(flash->AlternateRegion, REGION_PROBE_SIZE, image + REGION_PROBE_SIZE);
    if (EFI_ERROR(status)) return status;
    first = ImageRegionState(image);
    second = ImageRegionState(image + REGION_PROBE_SIZE);
  } else {
    first = ImageRegionState(image);
  }
  const RegionPreference preference = PreferRegion(first, second);
  bool usable = preference.PreferFirst;
  if (!usable && preference.SecondValid) {
    const UINT64 previous = flash->CurrentRegion;
    flash->CurrentRegion = flash->AlternateRegion;
    flash->AlternateRegion = previous;
    usable = true;
  }
  flash->FlashOffset = static_cast<INT64>(flash->CurrentRegion - AddressOf(image));
  status = device->Read(flash->CurrentRegion, size, image);
  if (EFI_ERROR(status)) return status;

  EFI_STATUS result = EFI_SUCCESS;
  if (!usable && readOnly) {
    result = EFI_VOLUME_CORRUPTED;
  } else if (!usable) {
    // Neither region holds a store: start an empty one.
    const EFI_STATUS begun = ops->BeginRewrite(ops, image, size);
    const EFI_STATUS ended = ops->EndRewrite(ops, EFI_ERROR(begun) ? 1 : 0, image);
    result = (EFI_ERROR(begun) || EFI_ERROR(ended)) ? EFI_DEVICE_ERROR : EFI_WARN_WRITE_FAILURE;
  }
  // Only a store that is there can have the wrong length: no usable region
  // stays EFI_VOLUME_CORRUPTED.
  if (!EFI_ERROR(result) && ImageVolumeLength(image) != size) result = EFI_INVALID_PARAMETER;

  const UINT32 header = ImageVolumeHeaderSize(image);
  if (!readOnly && !EFI_ERROR(result) && ImageRegionState(image) == REGION_STATE_NOT_COMMITTED) {
    // A region this system did not commit was taken over: supersede the other
    // one, then mark this one in use. A cut between the two leaves the other
    // superseded and this one still not committed, and Load takes this one.
    result = SupersedeOtherRegion(flash);
    UINT8* state = image + header + FFS_STATE_OFFSET;
    if (!EFI_ERROR(result)) {
      result = WriteImageByte(ops, state, static_cast<UINT8>(*state & ~kMarkedForUpdateBit));
    }
    if (!EFI_ERROR(result)) result = EFI_WARN_STALE_DATA;
  }
  if (headerSize != nullptr) *headerSize = header == 0 ? 0 : header + FFS_FILE_HEADER_SIZE;
  return result;
}

EFI_STATUS FlashVerifyMedium(const StoreAccessOps* ops, UINT8* image) {
  FlashStoreAccess* flash = FlashInstance(ops);
  const UINT32 header = ImageVolumeHeaderSize(image);
  if (header == 0) return EFI_INVALID_PARAMETER;
  const UINT8 imageState = ImageRegionState(image);
  if ((imageState & EFI_FILE_DATA_VALID) == 0) return EFI_INVALID_PARAMETER;

  const UINT64 stateOffset = header + FFS_STATE_OFFSET;
  const UINT8 current = ReadRegionState(flash->Device, flash->CurrentRegion, stateOffset);
  const UINT8 alternate = flash->AlternateRegion == 0
                              ? REGION_STATE_NONE
                              : ReadRegionState(flash->Device, flash->AlternateRegion, stateOffset);
  if (current == imageState &&
      (alternate == REGION_STATE_NONE || PreferRegion(current, alternate).PreferFirst)) {
    return EFI_SUCCESS;
  }
  if (current == REGION_STATE_NOT_COMMITTED) return EFI_MEDIA_CHANGED;
  if (flash->AlternateRegion == 0) return EFI_VOLUME_CORRUPTED;
  return alternate == REGION_STATE_NOT_COMMITTED ? EFI_MEDIA_CHANGED : EFI_VOLUME_CORRUPTED;
}
