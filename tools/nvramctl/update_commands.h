// The commands of the NVRAM update service, called as an SMM driver calls it:
// through NvramUpdateProtocol in the SMM protocol database.
#pragma once

#include <filesystem>

#include "boot_session.h"
#include "command_outcome.h"
#include "request.h"

namespace nvramctl {

// carry-over NEW_IMAGE [--apply] [-o OUT]: UpdateFromImage on the bytes of the
// file (read into the request); -o gets the carried-over image when the call
// succeeded. Throws ToolError (kExitFailure) when OUT cannot be written.
CommandOutcome RunCarryOver(const Request& request, BootSession& session);
// Throws ToolError (kExitUsage) when carry-over's -o names `flashFile`, whose
// save at the end would overwrite the image, or NEW_IMAGE, which carry-over
// only reads. Nothing for other commands. Run before the command boots.
void CheckCarryOverOutput(const Request& request, const std::filesystem::path& flashFile);
// move-store ADDRESS BACKUP SIZE: MoveStore on the booted flash part.
CommandOutcome RunMoveStore(const Request& request, BootSession& session);

}  // namespace nvramctl
