// Runs the command the command line selected: on an image file without
// booting, on the flash file's current region (dump), or on the machine booted
// on the flash file.
#pragma once

#include <istream>
#include <ostream>

#include "command_line.h"

namespace nvramctl {

// Writes the command's output to `out` and its failures to `err`; a batch
// reads `in`. Returns the exit status of a booted command; throws ToolError or
// ImageError for a failure that stops the tool. The flash file is saved after
// the boot, whatever the commands did. The file read or booted is locked
// (FileLock) for the whole run, `--wait` waiting for a run that holds it.
int RunCommand(const Options& options, std::istream& in, std::ostream& out, std::ostream& err);

}  // namespace nvramctl
