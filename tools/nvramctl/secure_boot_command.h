// `secure-boot`: the platform's secure boot state as the booted driver
// serves it, in text and JSON.
#pragma once

#include "boot_session.h"
#include "command_outcome.h"
#include "request.h"

namespace nvramctl {

// Reads the state variables and the key variables through communication
// SMIs. Fails only when a read answers an error other than EFI_NOT_FOUND;
// a malformed signature list is part of the answer.
CommandOutcome RunSecureBoot(const Request& request, BootSession& session);

}  // namespace nvramctl
