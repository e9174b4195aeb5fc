// `batch`: commands read one a line, all run in one boot, so that the phases
// (lock, ready-to-lock, exit-boot-services) carry from one to the next.
#pragma once

#include <istream>
#include <ostream>

#include "boot_session.h"

namespace nvramctl {

// Runs each line of `in` as a booted command, with the command line's syntax
// less the global options; `json` is the global --json. Blank lines and lines
// starting with '#' are skipped. Each command prints its output in order, a
// JSON document on one line. Returns the exit status: kExitUsage at the first
// malformed line, which stops the batch; kExitFailure when any command failed;
// else 0.
int RunBatch(std::istream& in, BootSession& session, bool json, std::ostream& out,
             std::ostream& err);

}  // namespace nvramctl
