// The firmware volume and FFS file header in front of a main store's records.
#pragma once

#include <cstdint>
#include <span>

#include "dump_facts.h"

namespace nvramctl {

// `headerSize` is GetStoreHeaderSize of the image (non-zero); the caller has
// checked that the FFS file header lies inside the image.
VolumeFacts ReadVolumeFacts(std::span<const std::uint8_t> image, std::uint32_t headerSize);

}  // namespace nvramctl
