// Size of the firmware-volume header in front of a main store's records.
#include "store/store_header.h"

#include "uefi/firmware_volume.h"
#include "base/little_endian.h"

namespace {

constexpr UINT32 kFvHeaderLength = 72;
constexpr UINT32 kExtHeaderOffsetMin = 72;
constexpr UINT32 kExtHeaderOffsetMax = 212;
constexpr UINT32 kExtHeaderSizeMin = 20;
constexpr UINT32 kExtHeaderSizeMax = 160;

}  // namespace

UINT32 GetStoreHeaderSize(const UINT8* image, UINT64 imageSize) {
  // Guarantees the reads of the fixed header below; 0 cannot be mistaken for a size, as a valid
  // result is at least 72.
  if (image == nullptr || imageSize < kFvHeaderLength) return 0;
  if (ReadLe32(image + offsetof(EFI_FIRMWARE_VOLUME_HEADER, Signature)) != EFI_FVH_SIGNATURE ||
      ReadLe16(image + offsetof(EFI_FIRMWARE_VOLUME_HEADER, HeaderLength)) != kFvHeaderLength) {
    return 0;
  }
  UINT32 extOffset = ReadLe16(image + offsetof(EFI_FIRMWARE_VOLUME_HEADER, ExtHeaderOffset));
  if (extOffset == 0) return kFvHeaderLength;
  if (extOffset < kExtHeaderOffsetMin || extOffset > kExtHeaderOffsetMax) return 0;
  constexpr UINT32 kSizeField = offsetof(EFI_FIRMWARE_VOLUME_EXT_HEADER, ExtHeaderSize);
  // The offset is at most 212 here, so the sum cannot wrap, and the 4-byte size field is read only
  // if it lies inside the image.
  if (imageSize < extOffset + kSizeField + 4) return 0;
  UINT32 extSize = ReadLe32(image + extOffset + kSizeField);
  if (extSize < kExtHeaderSizeMin || extSize > kExtHeaderSizeMax) return 0;
  // Rounds up to a multiple of 8: offset 72 and size 20 end at 92, giving 96.
  return (extOffset + extSize + 7) & ~UINT32{7};
}
