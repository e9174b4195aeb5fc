// The base relocation table of a laid-out image: the places that hold an
// address, which the loader shifts when the image does not run at its link base.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "uefi/pe_image.h"

namespace host::pe {

// Walks the table at `directory` in `layout` (the image as mapped) and returns
// the RVA of every DIR64 fix-up, in table order; ABSOLUTE entries are padding.
// An empty directory is an image without addresses to fix.
//   PeImageError  the table, a block or a fix-up lies outside the image; a
//                 block shorter than its header or of an odd size; any other
//                 relocation type
std::vector<std::uint32_t> ReadBaseRelocations(std::span<const std::uint8_t> layout,
                                               const IMAGE_DATA_DIRECTORY& directory);

}  // namespace host::pe
