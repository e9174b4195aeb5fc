// `smi HEX`: a communication buffer sent byte for byte, for reproducing a
// request exactly as it was seen.
#pragma once

#include "boot_session.h"
#include "command_outcome.h"
#include "request.h"

namespace nvramctl {

// Delivers request.Data as the handler's CommBuffer. The text is two lines: the
// status at offset 0 by name (or that no answer came) and the returned buffer
// in hex. Fails for an error status and for a request with no answer.
CommandOutcome RunSmi(const Request& request, BootSession& session);

}  // namespace nvramctl
