// The firmware volume and FFS file header in front of a main store's records.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "dump_facts.h"

namespace nvramctl {

// The block map of the volume header at the start of `image`, up to its zero
// entry, inside `headerLength` bytes (which `image` holds).
std::vector<BlockMapEntry> ReadBlockMap(std::span<const std::uint8_t> image, std::size_t headerLength);

// `headerSize` is GetStoreHeaderSize of the image (non-zero); the caller has
// checked that the FFS file header lies inside the image.
VolumeFacts ReadVolumeFacts(std::span<const std::uint8_t> image, std::uint32_t headerSize);

}  // namespace nvramctl
