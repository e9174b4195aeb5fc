// Gathers everything `dump` shows about the installed image.
#pragma once

#include <string>

#include "dump_facts.h"
#include "host/image_store_set.h"

namespace nvramctl {

DumpFacts GatherDumpFacts(const host::ImageStoreSet& image, const std::string& path);

}  // namespace nvramctl
