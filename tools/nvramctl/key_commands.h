// nvramctl siglist and nvramctl sign: the files a platform engineer enrols
// keys with, built on the host without booting.
#pragma once

#include <ostream>

#include "key_command_line.h"

namespace nvramctl {

// Writes the signature lists and says on `out` what the file holds. Returns
// 0; throws ToolError: kExitUsage for a malformed argument (before any file
// is read), kExitFailure for a file that cannot be read or written or a
// certificate that does not parse.
int RunSiglistCommand(const SiglistArguments& arguments, std::ostream& out);

// Writes descriptor and data, and says on `out` how to write it. Returns 0;
// throws ToolError as above, and kExitFailure when the key does not sign.
int RunSignCommand(const SignArguments& arguments, std::ostream& out);

}  // namespace nvramctl
