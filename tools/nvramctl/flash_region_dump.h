// `dump` without IMAGE: the flash file's current region, read as an image
// without booting, so that it shows what the flash holds before any recovery.
#pragma once

#include <ostream>

#include "flash_file.h"
#include "request.h"

namespace nvramctl {

// The region the driver's Load would take, dumped like `dump IMAGE`, after
// the state of every region. Throws ToolError for a missing or mis-sized flash
// file or one whose regions hold no store, ImageError for a store that cannot
// be read.
void DumpFlashRegion(const FlashSettings& settings, const Request& request, std::ostream& out);

}  // namespace nvramctl
