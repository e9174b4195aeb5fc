// The flashrom layout file of a whole image: one line "START:END name" (hex
// offsets in the chip, END its last byte) for each region of the flash
// descriptor, then the NVRAM. `nvram` covers the main store and its second
// region when they are adjacent, so `flashrom -l FILE -i nvram -w IMAGE`
// rewrites the NVRAM and nothing else; when they are apart, `nvram` is the
// main store and `nvram_backup` the second region, both to be included.
#pragma once

#include <string>
#include <vector>

#include "host/flash_map/whole_image_map.h"

namespace nvramctl {

// The names flashrom is given with -i to rewrite exactly the NVRAM of `map`.
std::vector<std::string> NvramLayoutNames(const flash_map::WholeImageMap& map);

// The whole layout file.
std::string FlashromLayout(const flash_map::WholeImageMap& map);

}  // namespace nvramctl
