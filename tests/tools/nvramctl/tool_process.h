// Runs the nvramctl binary under test, or a program it is compared with,
// and collects what it prints.
#pragma once

#include <sys/types.h>

#include <memory>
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

// nvramctl started in the background, as RunNvramctl starts it; killed and
// collected when it is still running at the end of its scope.
class BackgroundRun {
 public:
  explicit BackgroundRun(const std::vector<std::string>& args, const ToolInput& input = {});
  ~BackgroundRun();
  BackgroundRun(const BackgroundRun&) = delete;
  BackgroundRun& operator=(const BackgroundRun&) = delete;

  pid_t Pid() const { return pid_; }
  // Whether it is still running; collects it when it has exited.
  bool Running();
  // Waits up to `seconds` for it to exit, then kills it (ExitCode -1).
  ToolRun Finish(int seconds);

 private:
  struct Captures;
  std::unique_ptr<Captures> captures_;
  pid_t pid_ = -1;
  bool collected_ = false;
  int status_ = 0;  // the wait status once collected
};

}  // namespace nvramctl_test
