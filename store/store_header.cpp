// Size of the firmware-volume header in front of a main store's records.
#include "store/store_header.h"

#include "uefi/firmware_volume.h"
#include "base/little_endian.h"

namespace {

constexpr UINT32 kFvHeaderLength = 72;
constexpr UINT32 kSizeField = offsetof(EFI_FIRMWARE_VOLUME_EXT_HEADER, ExtHeaderSize);

static_assert(STORE_EXT_HEADER_OFFSET_MIN == kFvHeaderLength,
              "the extended header follows the header");
static_assert(STORE_EXT_HEADER_SIZE_MIN == sizeof(EFI_FIRMWARE_VOLUME_EXT_HEADER));
static_assert(STORE_HEADER_SIZE_MAX == 376, "a header longer than 376 bytes is no store");
static_assert(STORE_EXT_HEADER_OFFSET_MAX + kSizeField + 4 <= STORE_HEADER_SIZE_MAX,
              "the size field lies inside the largest header");

}  // namespace

UINT32 GetStoreHeaderSize(const UINT8* image, UINT64 imageSize) {
  if (image == nullptr || imageSize < kFvHeaderLength) return 0;
  if (ReadLe32(image + offsetof(EFI_FIRMWARE_VOLUME_HEADER, Signature)) != EFI_FVH_SIGNATURE ||
      ReadLe16(image + offsetof(EFI_FIRMWARE_VOLUME_HEADER, HeaderLength)) != kFvHeaderLength) {
    return 0;
  }
  UINT32 extOffset = ReadLe16(image + offsetof(EFI_FIRMWARE_VOLUME_HEADER, ExtHeaderOffset));
  if (extOffset == 0) return kFvHeaderLength;
  if (extOffset < STORE_EXT_HEADER_OFFSET_MIN || extOffset > STORE_EXT_HEADER_OFFSET_MAX) return 0;
  if (imageSize < extOffset + kSizeField + 4) return 0;
  UINT32 extSize = ReadLe32(image + extOffset + kSizeField);
  if (extSize < STORE_EXT_HEADER_SIZE_MIN || extSize > STORE_EXT_HEADER_SIZE_MAX) return 0;
  return (extOffset + extSize + 7) & ~UINT32{7};
}
