// Runs the selected command on its image.
#pragma once

#include <ostream>

#include "command_line.h"

namespace nvramctl {

// Writes the command's output to `out`; throws ToolError or ImageError.
void RunCommand(const Options& options, std::ostream& out);

}  // namespace nvramctl
