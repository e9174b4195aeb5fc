// The base relocation table of a laid-out image: the places that hold an
// address, which the loader shifts when the image does not run at its link base.
#pragma once

#include <cstdint>
#include <vector>

#include "host/pe/pe_image.h"
#include "uefi/pe_image.h"

namespace host::pe {

// Walks the table at `directory` in `image` (laid out, its sections placed)
// and returns the RVA of every DIR64 fix-up, in table order; ABSOLUTE entries
// are padding. An empty directory gives none.
//   PeImageError  the table outside one section; a block cut off by the end of
//                 the table, shorter than its header, of an odd size, or for a
//                 page RVA that is not a multiple of the page size; any other
//                 relocation type; a fix-up that does not lie inside one
//                 section, overlaps another, or does not hold an address inside
//                 the image as linked (ImageBase to ImageBase + SizeOfImage)
std::vector<std::uint32_t> ReadBaseRelocations(const PeImage& image, const IMAGE_DATA_DIRECTORY& directory);

}  // namespace host::pe
