// Gathers everything `dump` shows about the installed image.
#pragma once

#include <string>

#include "dump_facts.h"
#include "host/image_store_set.h"
#include "region_choice.h"

namespace nvramctl {

DumpFacts GatherDumpFacts(const host::ImageStoreSet& image, const std::string& path);

// The facts of the region `choice` loads out of `flash`, with the state of
// every region. Throws ToolError naming `path` when no region holds a store.
DumpFacts GatherRegionDumpFacts(std::span<const std::uint8_t> flash, const RegionChoice& choice,
                                const std::string& path);

// The loaded region's bytes installed as an image; ImageError names `path`.
host::ImageStoreSet LoadedRegionImage(std::span<const std::uint8_t> flash,
                                      const RegionChoice& choice, const std::string& path);

}  // namespace nvramctl
