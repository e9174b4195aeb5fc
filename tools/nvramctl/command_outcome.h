// What a booted command produced, in both output forms, before it is printed.
#pragma once

#include <string>

#include "json_output.h"

namespace nvramctl {

struct CommandOutcome {
  bool Failed = false;  // an error status, or a request that got no answer
  std::string Failure;  // the line for stderr when it failed; empty for none
  std::string Text;     // the text output
  Json Document;        // the JSON output
};

}  // namespace nvramctl
