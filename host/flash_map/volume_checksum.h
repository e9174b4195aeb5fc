// The checksum rule of a PI firmware volume header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace flash_map {

// The PI rule of a volume header: its 16-bit words, `headerLength` bytes of
// `image` (which holds them), add up to 0.
bool VolumeChecksumOk(std::span<const std::uint8_t> image, std::size_t headerLength);

}  // namespace flash_map
