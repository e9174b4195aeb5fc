// Fixture for `nvramctl mount`: the tool serving a directory of the test's
// temporary directory from the flash file beside it, as a child process. Every
// wait is bounded; a mount left behind is killed and detached, so that no test
// hangs on it. Without root, /dev/fuse or the right to mount, the tests skip,
// saying why.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tool_process.h"

namespace nvramctl_test {

// GUID of the variables the tests make, in the form of the file names.
inline constexpr char kFileGuid[] = "210be57c-9849-4fc7-a635-e6382d1aec27";
// NV, BS and RT: the attribute bytes the tests write, little-endian.
inline const std::string kNvBsRt("\x07\x00\x00\x00", 4);

class MountedToolTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Starts `nvramctl GLOBAL --flash FILE mount MOUNT_ARGS DIR` and waits until
  // DIR is a mount point. False (with the tool's stderr in the failure) when
  // the tool exits first or the mount does not appear in time.
  [[nodiscard]] bool Mount(const std::vector<std::string>& global = {},
                           const std::vector<std::string>& mountArgs = {});
  // fusermount3 -u, then the tool's exit status (-1 when it did not exit by
  // itself in time and was killed).
  int Unmount();
  // Sends `signal` and returns the tool's exit status as Unmount does.
  int Terminate(int signal);
  // SIGKILL, as a crash would end it; the mount is then detached.
  void Kill();
  // The process ID of the running mount.
  pid_t MountPid() const { return child_; }
  // The tool's stderr so far.
  std::string MountErrors() const;

  // A path inside the mount, and the flash file.
  std::string File(const std::string& name) const { return (mountDir_ / name).string(); }
  std::string VariableFile(const std::string& name) const {
    return File(name + "-" + kFileGuid);
  }
  std::filesystem::path FlashFile() const { return dir_ / "nvram.fd"; }
  // The flash file's bytes, to hold what a request left against what was there.
  std::string FlashBytes() const;
  std::filesystem::path MountDir() const { return mountDir_; }
  std::filesystem::path Dir() const { return dir_; }

  // Writes `content` to a new variable file and clears its immutable flag, as
  // the tests that rewrite or delete it need; the file's path.
  std::string MutableVariable(const std::string& name, const std::string& content) const;

  // nvramctl with `args` on the flash file (the mount must be gone).
  ToolRun RunOnFlash(const std::vector<std::string>& args) const;

 private:
  bool Mounted() const;
  // Waits for the tool's exit for up to `seconds`; its status, or -1.
  int WaitForExit(int seconds);

  std::filesystem::path dir_;
  std::filesystem::path mountDir_;
  pid_t child_ = -1;
};

// The bytes of a file of up to 64 KiB, in one read(2), so that a value
// rewritten meanwhile cannot be read half old and half new; nullopt with
// errno set when it cannot be read.
std::optional<std::string> ReadWholeFile(const std::string& path);
// One write(2) of `bytes` on a fresh descriptor opened with `flags`: 0 or the errno.
int WriteFile(const std::string& path, const std::string& bytes, int flags);
// The file's size, or -errno.
long long FileSize(const std::string& path);
// The file's size once it is gone (-ENOENT), waiting up to five seconds: the
// kernel hands a file's last close to the filesystem after close(2) has
// returned, so a file that lives only while open vanishes a moment later.
long long FileSizeOnceReleased(const std::string& path);
// The immutable flag through the ioctls chattr and lsattr use: 0 or the errno.
int SetImmutable(const std::string& path, bool immutable);
// The names in a directory, as readdir gives them (without . and ..).
std::vector<std::string> DirectoryNames(const std::string& path);

}  // namespace nvramctl_test
