#include "host/flash_map/volume_checksum.h"

#include "base/little_endian.h"

namespace flash_map {

bool VolumeChecksumOk(std::span<const std::uint8_t> image, std::size_t headerLength) {
  std::uint16_t sum = 0;
  for (std::size_t i = 0; i + 1 < headerLength; i += 2) {
    sum = static_cast<std::uint16_t>(sum + ReadLe16(image.data() + i));
  }
  return sum == 0;
}

}  // namespace flash_map
