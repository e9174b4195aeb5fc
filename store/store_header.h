// The firmware-volume header in front of a main-store image's records.
#pragma once

#include "uefi/efi_types.h"

// Size of the firmware-volume header (with extended header, 8-aligned) at the
// start of a main-store image; 0 when the image is not a valid volume.
// `imageSize` bounds every read.
UINT32 GetStoreHeaderSize(const UINT8* image, UINT64 imageSize);
