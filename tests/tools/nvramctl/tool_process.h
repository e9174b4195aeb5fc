// Runs the nvramctl binary under test, or a program it is compared with,
// and collects what it prints.
#pragma once

#include <string>
#include <vector>

namespace nvramctl_test {

struct ToolRun {
  int ExitCode = -1;  // -1 when the process did not exit normally
  std::string Out;
  std::string Err;
};

// Where and on what the tool runs.
struct ToolInput {
  std::string WorkingDirectory;  // empty: the test's own
  std::string Stdin;             // the bytes on its standard input
};

// Runs nvramctl with `args` (no shell), stdin from /dev/null. With
// NVRAMCTL_DRIVER_IMAGE set in the environment, `--driver-image` and its value
// come first, unless `args` hold the option already.
ToolRun RunNvramctl(const std::vector<std::string>& args);
// Runs nvramctl with `args` in `input.WorkingDirectory`, stdin reading `input.Stdin`.
ToolRun RunNvramctl(const std::vector<std::string>& args, const ToolInput& input);
// The same for another program, found on PATH unless `program` holds a '/'.
ToolRun RunProgram(const std::string& program, const std::vector<std::string>& args,
                   const ToolInput& input = {});

}  // namespace nvramctl_test
