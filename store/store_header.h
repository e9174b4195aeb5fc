// The firmware-volume header in front of a main-store image's records.
#pragma once

#include "uefi/efi_types.h"

// Where a main-store volume's extended header may start (ExtHeaderOffset) and
// how large it may be (ExtHeaderSize); any other volume with one is refused.
inline constexpr UINT32 STORE_EXT_HEADER_OFFSET_MIN = 72;
inline constexpr UINT32 STORE_EXT_HEADER_OFFSET_MAX = 212;
inline constexpr UINT32 STORE_EXT_HEADER_SIZE_MIN = 20;
inline constexpr UINT32 STORE_EXT_HEADER_SIZE_MAX = 160;
// The largest size GetStoreHeaderSize returns: whoever reads a header from a
// prefix of a volume reads at least this much, plus the file header behind it.
inline constexpr UINT32 STORE_HEADER_SIZE_MAX =
    (STORE_EXT_HEADER_OFFSET_MAX + STORE_EXT_HEADER_SIZE_MAX + 7) & ~UINT32{7};

// Size of the firmware-volume header (with extended header, 8-aligned) at the
// start of a main-store image; 0 when the image is not a valid volume.
// `imageSize` bounds every read.
UINT32 GetStoreHeaderSize(const UINT8* image, UINT64 imageSize);
