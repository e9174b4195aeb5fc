// Runs the nvramctl binary under test and collects what it prints.
#pragma once

#include <string>
#include <vector>

namespace nvramctl_test {

struct ToolRun {
  int ExitCode = -1;  // -1 when the process did not exit normally
  std::string Out;
  std::string Err;
};

// Runs nvramctl with `args` (no shell), stdin from /dev/null.
ToolRun RunNvramctl(const std::vector<std::string>& args);

}  // namespace nvramctl_test
