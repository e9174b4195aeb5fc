// The two-region rewrite of the main store on flash.
//
// BeginRewrite empties the other region (with one region: the only one) and
// gives it the image's headers in state 0x03 (being filled); the caller then
// writes the records and ends with EndRewrite, which supersedes the previous
// region (0x1F) before it commits the new one (0x0F). At every point flash holds
// one complete region that Load prefers: the previous one until the new one is
// committed.
#include "maintenance/flash_rewrite.h"

#include "maintenance/flash_device_io.h"
#include "maintenance/flash_store_access.h"
#include "maintenance/region_state.h"
#include "maintenance/status_codes.h"
#include "maintenance/volume_header.h"
#include "base/base_memory.h"
#include "store/store_header.h"
#include "uefi/firmware_volume.h"

namespace {

constexpr UINT8 kStateCreated = 0xF0;      // logical 0x0F: in use
constexpr UINT8 kStateBeingFilled = 0xFC;  // logical 0x03
constexpr UINT8 kCommitClears = 0x0C;      // 0xFC -> 0xF0, logical 0x0F
constexpr UINT8 kSupersedeClears = 0x1C;   // 0xFC -> 0xE0, logical 0x1F

// The image holds a store whose headers a rewrite carries as they are: a volume
// of the store's size whose State Load can find and is valid. Anything else is
// no store: erased flash, bytes that are no volume, or a region whose State
// was never programmed because a cut stopped the programming of its headers,
// which may therefore be torn.
bool HoldsStoreHeaders(const UINT8* image, UINT64 size) {
  return ImageVolumeHeaderSize(image) != 0 && ImageVolumeLength(image) == size &&
         IsValidRegionState(ImageRegionState(image));
}

// Erases `region` and programs the first `headers` bytes of the image into it.
// The file's State byte is the last of them: a cut before it leaves the region
// without a state, which no boot takes, whatever header bytes it already holds.
// On failure memory is made equal to flash again.
EFI_STATUS StartRegion(FlashDevice* device, UINT64 region, UINT8* image, UINT64 size,
                       UINT64 headers) {
  if (!EnableFlashWrites(device)) return EFI_DEVICE_ERROR;
  if (!FlashErase(device, region, size)) {
    (void)device->DisableWrites();
    ReadBack(device, region, size, image);
    return EFI_DEVICE_ERROR;
  }
  const bool written = FlashWrite(device, region, headers, image);
  (void)device->DisableWrites();
  if (!written) {
    ReadBack(device, region, headers, image);
    return EFI_DEVICE_ERROR;
  }
  return EFI_SUCCESS;
}

void UseRegion(FlashStoreAccess* flash, const UINT8* image) {
  flash->FlashOffset = static_cast<INT64>(flash->CurrentRegion - AddressOf(image));
}

void SwapRegions(FlashStoreAccess* flash, const UINT8* image) {
  const UINT64 previous = flash->CurrentRegion;
  flash->CurrentRegion = flash->AlternateRegion;
  flash->AlternateRegion = previous;
  UseRegion(flash, image);
}

}  // namespace

EFI_STATUS FlashBeginRewrite(const StoreAccessOps* ops, UINT8* image, UINT64 size) {
  FlashStoreAccess* flash = FlashInstance(ops);
  ReportRewriteProgress();
  // Without a store the image is given complete new headers, in use.
  const bool created = !HoldsStoreHeaders(image, size);
  if (created && !CreateVolumeHeaders(image, size, kStateCreated)) return EFI_UNSUPPORTED;
  const UINT32 header = GetStoreHeaderSize(image, size);
  if (header == 0) return EFI_UNSUPPORTED;
  const UINT64 headers = header + FFS_FILE_HEADER_SIZE;
  if (headers > size) return EFI_UNSUPPORTED;  // no room for the records' file header

  if (flash->AlternateRegion != 0) {
    if (created) {
      // No usable volume was there: give the current region the new header
      // first, so that both regions carry one once the rewrite is done.
      EFI_STATUS status = StartRegion(flash->Device, flash->CurrentRegion, image, size, headers);
      if (EFI_ERROR(status)) return status;
    }
    SwapRegions(flash, image);
    image[header + FFS_STATE_OFFSET] = kStateBeingFilled;
  }
  // One region is refilled in place and never committed: its State, valid
  // whether carried or created, is programmed with the headers.
  // Power cut from here to EndRewrite: the region being filled is not valid
  // (state 0x03 or erased), the previous region is complete and preferred.
  EFI_STATUS status = StartRegion(flash->Device, flash->CurrentRegion, image, size, headers);
  if (EFI_ERROR(status)) return status;
  SetMem(image + headers, size - headers, 0xFF);
  return EFI_SUCCESS;
}

EFI_STATUS FlashEndRewrite(const StoreAccessOps* ops, BOOLEAN failed, UINT8* image) {
  FlashStoreAccess* flash = FlashInstance(ops);
  if (flash->AlternateRegion == 0) return EFI_SUCCESS;  // rewritten in place: nothing to commit
  if (failed) {
    SwapRegions(flash, image);  // the previous region, untouched, is in use again
    return EFI_SUCCESS;
  }
  const UINT32 header = ImageVolumeHeaderSize(image);
  if (header == 0) return EFI_DEVICE_ERROR;
  UINT8* state = image + header + FFS_STATE_OFFSET;
  const UINT8 stored = *state;

  // First supersede the previous region. A cut after this byte leaves the
  // previous region superseded but still valid, and the new one not yet valid:
  // Load still takes the previous one.
  const UINT8 supersede = static_cast<UINT8>(stored & ~kSupersedeClears);
  if (!EnableFlashWrites(flash->Device)) return EFI_DEVICE_ERROR;
  const bool superseded =
      FlashWrite(flash->Device, flash->AlternateRegion + header + FFS_STATE_OFFSET, 1, &supersede);
  (void)flash->Device->DisableWrites();
  if (!superseded) return EFI_DEVICE_ERROR;

  // Then commit the new region, through the instance so memory and flash agree.
  const UINT8 committed = static_cast<UINT8>(stored & ~kCommitClears);
  if (!ops->BeginWrite(ops, state, 1)) return EFI_DEVICE_ERROR;
  const BOOLEAN written = ops->WriteRange(ops, state, 1, &committed);
  (void)ops->EndWrite(ops, state, 1);
  return written ? EFI_SUCCESS : EFI_DEVICE_ERROR;
}
