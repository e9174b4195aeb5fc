// nvramctl mount: the booted platform served as an efivarfs file system.
#pragma once

#include <ostream>

#include "boot_session.h"
#include "request.h"

namespace nvramctl {

// Boots `session`, runs exit-boot-services unless the request keeps the boot
// phase, and serves the request's directory until it is unmounted or the
// tool gets SIGINT or SIGTERM; the flash file is replaced after every request
// that programmed or erased flash, and once more at the end. Returns 0;
// throws ToolError when the boot, exit-boot-services, the mount or a save
// fails.
int RunMountCommand(const Request& request, BootSession& session, const FlashSettings& settings,
                    std::ostream& err);

}  // namespace nvramctl
