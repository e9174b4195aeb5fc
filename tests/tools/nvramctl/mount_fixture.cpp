/*
 * Runs nvramctl mount as a child process on a directory inside the test's temporary directory, and
 * offers file helpers built on plain system calls so that tests can see the errno. SetUp creates
 * the directories and probes whether mounting works here; Mount then starts the tool and polls
 * until the mount appears. Unmount, Terminate and Kill end it. They all share child_, which is
 * positive while a started tool has not been reaped and -1 otherwise, so each of them can tell
 * whether there is anything to stop.
 */
#include "mount_fixture.h"

#include <fcntl.h>
#include <dirent.h>
#include <signal.h>
#include <spawn.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>

// POSIX leaves this declaration to the program; it passes the test's environment on to the child.
extern char** environ;

namespace nvramctl_test {

namespace {

constexpr int kMountSeconds = 30;
constexpr int kExitSeconds = 60;
// ReadWholeFile makes one read of this size, so a longer file comes back cut at 65536 bytes.
constexpr std::size_t kLargestRead = 64 * 1024;

// Why no FUSE mount can be made here, or empty when one can: tried with the
// mount system call itself, so that a fault of the tool is never taken for one
// of the machine.
std::string WhyNoMount(const std::filesystem::path& dir) {
  if (geteuid() != 0) return "the mount tests need root";
  const int fd = open("/dev/fuse", O_RDWR | O_CLOEXEC);
  if (fd < 0) return std::string("cannot open /dev/fuse: ") + std::strerror(errno);
  // The kernel's FUSE driver takes the open device and the root's mode as mount options; rootmode
  // is octal, and 40000 is the file type bit of a directory.
  const std::string options = "fd=" + std::to_string(fd) + ",rootmode=40000,user_id=0,group_id=0";
  std::string why;
  if (mount("probe", dir.c_str(), "fuse", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
    why = std::string("cannot mount a FUSE file system: ") + std::strerror(errno);
  } else {
    // Nothing answers requests on this probe, so it is detached at once, leaving the directory
    // free for the real mount.
    umount2(dir.c_str(), MNT_DETACH);
  }
  close(fd);
  // Checked last, so an earlier reason is the one reported. Unmount depends on this program.
  if (why.empty() && RunProgram("fusermount3", {"-V"}).ExitCode != 0) why = "no fusermount3";
  return why;
}

}  // namespace

void MountedToolTest::SetUp() {
  std::string pattern = (std::filesystem::temp_directory_path() / "nvramctl_mount_XXXXXX").string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  dir_ = pattern;
  mountDir_ = dir_ / "efivars";
  std::filesystem::create_directory(mountDir_);
  const std::string why = WhyNoMount(mountDir_);
  // Skipping in SetUp keeps the test body from running, but TearDown still runs and removes the
  // directory.
  if (!why.empty()) GTEST_SKIP() << why;
}

void MountedToolTest::TearDown() {
  // The mount must be gone before remove_all below, which would otherwise descend into it and
  // delete the variables it serves.
  if (child_ > 0) {
    ADD_FAILURE() << "the mount was still running at the end of the test";
    if (Unmount() != 0) ADD_FAILURE() << MountErrors();
  }
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

bool MountedToolTest::Mounted() const {
  struct stat inside {};
  struct stat parent {};
  // A mounted file system has its own device number, so the directory differs from its parent once
  // the mount is in place. A failed stat counts as not mounted.
  return stat(mountDir_.c_str(), &inside) == 0 && stat(dir_.c_str(), &parent) == 0 &&
         inside.st_dev != parent.st_dev;
}

bool MountedToolTest::Mount(const std::vector<std::string>& global,
                            const std::vector<std::string>& mountArgs) {
  std::vector<std::string> args{NVRAMCTL_PATH};
  args.insert(args.end(), global.begin(), global.end());
  args.insert(args.end(), {"--flash", FlashFile().string(), "mount"});
  args.insert(args.end(), mountArgs.begin(), mountArgs.end());
  args.push_back(mountDir_.string());
  std::vector<char*> argv;
  // The pointers refer to the characters inside args, so args must be complete by now: a later
  // push_back could move the strings and leave argv dangling.
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  const std::string log = (dir_ / "mount.err").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, log.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // posix_spawn returns the error number instead of setting errno, which is why the message below
  // uses its result.
  const int spawned = posix_spawn(&child_, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    // The process ID is unspecified after a failed spawn, so it is reset to keep later calls from
    // signalling some other process.
    child_ = -1;
    ADD_FAILURE() << "cannot start nvramctl: " << std::strerror(spawned);
    return false;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kMountSeconds);
  while (std::chrono::steady_clock::now() < deadline) {
    if (Mounted()) return true;
    int status = 0;
    // A successful waitpid reaps the child, whose ID may then be reused; child_ is cleared for
    // that reason.
    if (waitpid(child_, &status, WNOHANG) == child_) {
      child_ = -1;
      ADD_FAILURE() << "nvramctl mount exited before the mount appeared: " << MountErrors();
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ADD_FAILURE() << "no mount after " << kMountSeconds << " s: " << MountErrors();
  Kill();
  return false;
}

// Requires a running child, since waitpid on -1 would accept any child. The result -1 means either
// death by a signal or a timeout; callers tell them apart by child_, which stays positive after a
// timeout.
int MountedToolTest::WaitForExit(int seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    if (waitpid(child_, &status, WNOHANG) == child_) {
      child_ = -1;
      return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return -1;
}

int MountedToolTest::Unmount() {
  if (child_ <= 0) return -1;
  const ToolRun unmounted = RunProgram("fusermount3", {"-u", mountDir_.string()});
  EXPECT_EQ(unmounted.ExitCode, 0) << unmounted.Err;
  const int status = WaitForExit(kExitSeconds);
  // Still positive only if the wait timed out, so the tool is killed here and status stays -1.
  if (child_ > 0) {
    ADD_FAILURE() << "nvramctl mount did not exit after the unmount";
    Kill();
  }
  return status;
}

int MountedToolTest::Terminate(int signal) {
  if (child_ <= 0) return -1;
  kill(child_, signal);
  const int status = WaitForExit(kExitSeconds);
  if (child_ > 0) {
    ADD_FAILURE() << "nvramctl mount did not exit on signal " << signal;
    Kill();
  }
  return status;
}

void MountedToolTest::Kill() {
  if (child_ <= 0) return;
  kill(child_, SIGKILL);
  int status = 0;
  // This wait has no deadline because SIGKILL cannot be caught or ignored.
  waitpid(child_, &status, 0);
  child_ = -1;
  // A killed FUSE server can leave its mount behind with nothing answering, so it is detached
  // after the process is gone.
  umount2(mountDir_.c_str(), MNT_DETACH);
}

std::string MountedToolTest::MountErrors() const {
  std::ifstream in(dir_ / "mount.err", std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string MountedToolTest::FlashBytes() const {
  std::ifstream in(FlashFile(), std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string MountedToolTest::MutableVariable(const std::string& name,
                                             const std::string& content) const {
  const std::string file = VariableFile(name);
  // The file has to exist before its flag can be cleared, and clearing it lets later writes and
  // deletes through.
  EXPECT_EQ(WriteFile(file, content, O_CREAT), 0) << file;
  EXPECT_EQ(SetImmutable(file, false), 0) << file;
  return file;
}

ToolRun MountedToolTest::RunOnFlash(const std::vector<std::string>& args) const {
  std::vector<std::string> all{"--flash", FlashFile().string()};
  all.insert(all.end(), args.begin(), args.end());
  return RunNvramctl(all);
}

std::optional<std::string> ReadWholeFile(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string bytes(kLargestRead, '\0');
  const ssize_t got = read(fd, bytes.data(), bytes.size());
  // Saved because close may overwrite errno, which the caller reads after a nullopt.
  const int error = errno;
  close(fd);
  if (got < 0) {
    errno = error;
    return std::nullopt;
  }
  bytes.resize(static_cast<std::size_t>(got));
  return bytes;
}

int WriteFile(const std::string& path, const std::string& bytes, int flags) {
  const int fd = open(path.c_str(), flags | O_WRONLY | O_CLOEXEC, 0644);
  if (fd < 0) return errno;
  const ssize_t wrote = write(fd, bytes.data(), bytes.size());
  // A short write sets no errno, so it is reported as EIO: 4 of 6 bytes written gives EIO, all 6
  // give 0.
  const int error = wrote < 0 ? errno : (static_cast<std::size_t>(wrote) == bytes.size() ? 0 : EIO);
  close(fd);
  return error;
}

long long FileSize(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return -errno;
  return st.st_size;
}

long long FileSizeOnceReleased(const std::string& path) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  long long size = FileSize(path);
  // Only -ENOENT ends the wait early. A size or another error is polled again until the deadline,
  // and the last result is returned.
  while (size != -ENOENT && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    size = FileSize(path);
  }
  return size;
}

int SetImmutable(const std::string& path, bool immutable) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  unsigned int flags = 0;
  int error = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 ? 0 : errno;
  if (error == 0) {
    // Changes one bit of the flags just read, so the file's other flags are written back as they
    // were.
    flags = immutable ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
    error = ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0 ? 0 : errno;
  }
  close(fd);
  return error;
}

std::vector<std::string> DirectoryNames(const std::string& path) {
  std::vector<std::string> names;
  DIR* dir = opendir(path.c_str());
  // A directory that cannot be opened gives the same empty result as an empty one.
  if (dir == nullptr) return names;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(dir);
  return names;
}

}  // namespace nvramctl_test
