#include "file_lock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "file_replacement.h"
#include "tool_error.h"

namespace nvramctl {

namespace {

// Process-owned (not open-file-description) locks: F_GETLK names the holder's
// process ID, which the refusal passes on.
struct flock WholeFile(short type) {
  struct flock range {};
  range.l_type = type;
  range.l_whence = SEEK_SET;
  return range;  // l_start 0, l_len 0: every byte, however long the file
}

// Whether `fd` is still the file named `path`: a writer that ended removed
// the one a waiting run opened.
bool StillNamed(int fd, const std::filesystem::path& path) {
  struct stat opened {};
  struct stat named {};
  return fstat(fd, &opened) == 0 && lstat(path.c_str(), &named) == 0 &&
         opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

bool ExistsAndIsNotRegular(const std::filesystem::path& path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode);
}

std::string Holder(pid_t pid) {
  // 0 for a holder in another PID namespace.
  return pid > 0 ? "process " + std::to_string(pid) : "another process";
}

}  // namespace

std::filesystem::path LockFilePath(const std::filesystem::path& path) {
  std::filesystem::path lockFile = ReplacedFile(path);
  lockFile += ".lock";
  return lockFile;
}

FileLock::FileLock(const std::filesystem::path& path, LockUse use, bool wait,
                   const std::string& what)
    : lockFile_(LockFilePath(path)), use_(use) {
  if (ExistsAndIsNotRegular(ReplacedFile(path))) return;
  while (!TryLock(path, wait, what)) {
  }
}

FileLock::~FileLock() {
  if (fd_ < 0) return;
  if (use_ == LockUse::Write && StillNamed(fd_, lockFile_)) unlink(lockFile_.c_str());
  Release();
}

void FileLock::Release() {
  close(fd_);  // ends every lock this process holds on the file
  fd_ = -1;
}

bool FileLock::TryLock(const std::filesystem::path& path, bool wait, const std::string& what) {
  const bool writer = use_ == LockUse::Write;
  // O_NOFOLLOW: a link planted under the lock file's name makes nothing elsewhere.
  fd_ = writer ? open(lockFile_.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666)
               : open(lockFile_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd_ < 0 && !writer) return true;
  if (fd_ < 0) {
    throw ToolError(kExitFailure, path.string() + ": cannot write the " + what +
                                      ": cannot make its lock file " + lockFile_.string() + ": " +
                                      std::strerror(errno));
  }
  const short type = writer ? F_WRLCK : F_RDLCK;
  struct flock range = WholeFile(type);
  int locked = -1;
  do {
    locked = fcntl(fd_, wait ? F_SETLKW : F_SETLK, &range);
  } while (locked != 0 && errno == EINTR);
  if (locked == 0) {
    if (StillNamed(fd_, lockFile_)) return true;
    Release();
    return false;
  }
  const int error = errno;
  if (error != EAGAIN && error != EACCES) {
    Release();
    if (!writer) return true;
    throw ToolError(kExitFailure, path.string() + ": cannot lock the " + what + " (" +
                                      lockFile_.string() + "): " + std::strerror(error));
  }
  struct flock holder = WholeFile(type);
  const bool told = fcntl(fd_, F_GETLK, &holder) == 0;
  // The holder may have let go, or removed the file, since the attempt.
  const bool held = !told || holder.l_type != F_UNLCK;
  const bool named = StillNamed(fd_, lockFile_);
  Release();
  if (!held || !named) return false;
  throw ToolError(kExitFailure, path.string() + ": the " + what + " is in use by " +
                                    Holder(told ? holder.l_pid : 0) +
                                    " (--wait waits until it is free)");
}

}  // namespace nvramctl
