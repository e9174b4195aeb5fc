// The firmware volumes of a whole flash image, found by their "_FVH"
// signature, and which of them are NVRAM stores as the variable driver reads
// one: a volume whose file is the raw file named NvramFileGuid.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "uefi/efi_guid.h"

namespace flash_map {

// Volumes start on 16-byte boundaries; the walk looks for one at each.
inline constexpr std::size_t kVolumeAlignment = 16;

struct FirmwareVolume {
  std::uint64_t Offset = 0;  // in the image
  std::uint64_t Size = 0;    // FvLength
  EFI_GUID FileSystemGuid{};
  std::string Kind;          // a word on what it is: "NVRAM store", "firmware file system 2", ...
  bool Nvram = false;        // its file is the raw file NvramFileGuid
  std::uint8_t FileState = 0xFF;  // the NVRAM file's State byte as stored
};

// Every firmware volume in `image`, in order. The walk takes each 16-byte
// boundary at most once and steps over every volume it finds. Instead one
// sentence when a volume signature stands in front of a header that cannot
// be one: its length shorter than its header or past the end of the image,
// a header length that is odd or under 72 bytes, or a header checksum that
// does not hold.
std::variant<std::vector<FirmwareVolume>, std::string> ScanFirmwareVolumes(
    std::span<const std::uint8_t> image);

// The address of image offset `offset` when the image is mapped with its
// last byte at 0xFFFFFFFF, as the flash part is below 4 GiB.
std::uint64_t FlashAddress(std::uint64_t imageSize, std::uint64_t offset);

}  // namespace flash_map
