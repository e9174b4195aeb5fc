/*
 * Runs a program as a child process whose stdin, stdout and stderr are temporary files, and
 * returns its exit code with what it wrote. Files, unlike pipes, never fill up and block the child
 * while nobody reads. The blocking run and the background run share the same start and collect
 * steps; in both, the child is waited for before its output is read, and the files outlive it.
 */
#include "tool_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace nvramctl_test {

namespace {

// A temporary file that is removed with this object.
class CaptureFile {
 public:
  CaptureFile() {
    const char* dir = std::getenv("TMPDIR");
    path_ = std::string(dir != nullptr ? dir : "/tmp") + "/nvramctl_test_XXXXXX";
    // mkstemp replaces the XXXXXX inside path_ itself, so path_ then names the file that was
    // created.
    fd_ = mkstemp(path_.data());
    if (fd_ < 0) throw std::runtime_error("mkstemp failed");
  }
  ~CaptureFile() {
    close(fd_);
    unlink(path_.c_str());
  }
  CaptureFile(const CaptureFile&) = delete;
  CaptureFile& operator=(const CaptureFile&) = delete;

  int Fd() const { return fd_; }
  const std::string& Path() const { return path_; }
  void Write(const std::string& bytes) const {
    std::ofstream(path_, std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  // Opens the file anew by its path and so reads from the start; the offset of fd_ is shared with
  // the child and has moved with its output.
  std::string Contents() const {
    std::ifstream in(path_, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

 private:
  std::string path_;
  int fd_ = -1;
};

// With NVRAMCTL_DRIVER_IMAGE set, every run boots that image of the variable
// driver instead of the built-in one, unless the test names an image itself.
std::vector<std::string> WithDriverImage(const std::vector<std::string>& args) {
  const char* image = std::getenv("NVRAMCTL_DRIVER_IMAGE");
  // An empty NVRAMCTL_DRIVER_IMAGE counts as unset.
  if (image == nullptr || *image == '\0' ||
      std::find(args.begin(), args.end(), "--driver-image") != args.end()) {
    return args;
  }
  std::vector<std::string> withImage{"--driver-image", image};
  withImage.insert(withImage.end(), args.begin(), args.end());
  return withImage;
}

// The files a run reads its stdin from and writes its output to.
struct Captured {
  CaptureFile In;
  CaptureFile Out;
  CaptureFile Err;
};

pid_t Spawn(const std::string& program, const std::vector<std::string>& args,
            const ToolInput& input, Captured& files) {
  files.In.Write(input.Stdin);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // File actions run in the order they are added. Opening stdin before the directory change keeps
  // a relative TMPDIR path valid.
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, files.In.Path().c_str(), O_RDONLY, 0);
  if (!input.WorkingDirectory.empty()) {
    posix_spawn_file_actions_addchdir_np(&actions, input.WorkingDirectory.c_str());
  }
  posix_spawn_file_actions_adddup2(&actions, files.Out.Fd(), STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, files.Err.Fd(), STDERR_FILENO);

  std::vector<std::string> argvStrings{program};
  argvStrings.insert(argvStrings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // The pointers lead into argvStrings, so they are taken only once it is complete: a later
  // insertion could move the strings.
  for (std::string& arg : argvStrings) argv.push_back(arg.data());
  argv.push_back(nullptr);

  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  // Destroyed before the result is checked, so that the throw does not leak the actions.
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) throw std::runtime_error("cannot start " + program);
  return pid;
}

ToolRun Collected(int status, const Captured& files) {
  ToolRun run;
  // A child ended by a signal has no exit code and reports -1.
  run.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.Out = files.Out.Contents();
  run.Err = files.Err.Contents();
  return run;
}

}  // namespace

ToolRun RunNvramctl(const std::vector<std::string>& args) { return RunNvramctl(args, ToolInput{}); }

ToolRun RunNvramctl(const std::vector<std::string>& args, const ToolInput& input) {
  return RunProgram(NVRAMCTL_PATH, WithDriverImage(args), input);
}

ToolRun RunProgram(const std::string& program, const std::vector<std::string>& args,
                   const ToolInput& input) {
  Captured files;
  const pid_t pid = Spawn(program, args, input, files);
  int status = 0;
  waitpid(pid, &status, 0);
  return Collected(status, files);
}

// Gives the nested type a body made of Captured, which is visible only in this file.
struct BackgroundRun::Captures : Captured {};

// Spawn uses *captures_, so captures_ has to be declared before pid_ in the class: members are
// initialised in declaration order.
BackgroundRun::BackgroundRun(const std::vector<std::string>& args, const ToolInput& input)
    : captures_(std::make_unique<Captures>()),
      pid_(Spawn(NVRAMCTL_PATH, WithDriverImage(args), input, *captures_)) {}

BackgroundRun::~BackgroundRun() {
  // With zero seconds the deadline has already passed, so a child still running is killed and
  // reaped before its files are removed.
  if (Running()) Finish(0);
}

bool BackgroundRun::Running() {
  // With WNOHANG, waitpid returns 0 while the child runs. Once it has been reaped its pid may be
  // reused, so collected_ prevents another wait and status_ keeps the result.
  if (!collected_) collected_ = waitpid(pid_, &status_, WNOHANG) == pid_;
  return !collected_;
}

ToolRun BackgroundRun::Finish(int seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (Running() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Asked again because the loop also ends when the child does. SIGKILL cannot be caught, so the
  // blocking wait returns, and such a run reports -1.
  if (Running()) {
    kill(pid_, SIGKILL);
    collected_ = waitpid(pid_, &status_, 0) == pid_;
  }
  return Collected(status_, *captures_);
}

}  // namespace nvramctl_test
