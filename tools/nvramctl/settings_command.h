// `settings`: what the platform's setting override provider was handed during
// this run, by SetVariable of the setup variables that hold its items.
#pragma once

#include "boot_session.h"
#include "command_outcome.h"
#include "request.h"

namespace nvramctl {

// Every value the provider received since the boot, in order, with the item
// ID and the provider's answer; never fails.
CommandOutcome RunSettings(const Request& request, BootSession& session);

}  // namespace nvramctl
