// `dump` without IMAGE: the flash file's current region, read as an image
// without booting, so that it shows what the flash holds before any recovery.
#pragma once

#include <ostream>

#include "flash_file.h"
#include "request.h"

namespace nvramctl {

// The region the driver would load (the FFS State bytes choose, as at boot),
// dumped like `dump IMAGE`. Throws ToolError for a missing or mis-sized flash
// file, ImageError when the region holds no store.
void DumpFlashRegion(const FlashSettings& settings, const Request& request, std::ostream& out);

}  // namespace nvramctl
