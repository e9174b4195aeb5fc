// The commands that run on the booted machine, each a request through the
// communication SMI (or, for ready-to-lock, the platform's signal).
#pragma once

#include <ostream>

#include "boot_session.h"
#include "request.h"

namespace nvramctl {

// Runs a booted command and prints its output on `out` (JSON: one document, on
// one line when `oneLine`) and its failure on `err`. Returns false when it
// failed: an error status, or a request that got no answer.
bool RunBootedCommand(const Request& request, BootSession& session, std::ostream& out,
                      std::ostream& err, bool oneLine);

}  // namespace nvramctl
