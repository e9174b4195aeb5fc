// The headers of a main-store volume created where flash held no usable one.
#pragma once

#include "uefi/efi_types.h"

// Length of both headers that CreateVolumeHeaders writes: the volume header with
// its block map, then the raw file's header; the records follow.
inline constexpr UINT32 CREATED_HEADERS_SIZE = 72 + 24;

// Writes into the first CREATED_HEADERS_SIZE bytes of `image` the headers of an
// NVRAM volume of `size` bytes: an EFI_FIRMWARE_VOLUME_HEADER (NV data file
// system, erase polarity 1, a block map of 4 KiB blocks, a checksum that holds,
// no extended header), then the EFI_FFS_FILE_HEADER of one raw file named
// NvramFileGuid that runs to the end of the volume, with a header checksum that
// holds and `state` as its stored State byte (a file over 16 MiB, which a
// 24-bit Size cannot describe, is given the largest Size it can). Nothing else
// of the image is touched. FALSE, with nothing written, when `size` cannot hold
// the headers or exceeds 4 GiB - 1.
bool CreateVolumeHeaders(UINT8* image, UINT64 size, UINT8 state);
