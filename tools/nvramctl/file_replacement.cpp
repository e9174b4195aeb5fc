#include "file_replacement.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

namespace nvramctl {

const FileSyncCalls kSystemFileSyncCalls = {fsync, std::rename};

namespace {

[[noreturn]] void Fail(const std::filesystem::path& path, const std::string& what, int error) {
  throw ToolError(kExitFailure,
                  path.string() + ": cannot write the " + what + ": " + std::strerror(error));
}

std::string TemporaryPattern(const std::filesystem::path& target) {
  return target.string() + ".XXXXXX";
}

mode_t NewFileMode() {
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

// 0, or the errno of the write that failed.
int WriteAll(int fd, std::span<const std::uint8_t> bytes) {
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t done = write(fd, bytes.data() + written, bytes.size() - written);
    if (done < 0 && errno == EINTR) continue;
    if (done < 0) return errno;
    if (done == 0) return EIO;
    written += static_cast<std::size_t>(done);
  }
  return 0;
}

// O_NONBLOCK: a FIFO that nothing reads is refused at once rather than waited on.
int OpenInPlace(const std::filesystem::path& target) {
  return open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
}

void WriteInPlace(const std::filesystem::path& path, const std::filesystem::path& target,
                  std::span<const std::uint8_t> bytes, const std::string& what) {
  const int fd = OpenInPlace(target);
  if (fd < 0) Fail(path, what, errno);
  int error = fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0 ? errno : 0;
  if (error == 0) error = WriteAll(fd, bytes);
  close(fd);
  if (error != 0) Fail(path, what, error);
}

// The rename is kept only once the directory's entry for it is on the disk.
void SyncDirectory(const std::filesystem::path& path, const std::filesystem::path& target,
                   const std::string& what, const FileSyncCalls& calls) {
  const std::filesystem::path directory = target.has_parent_path() ? target.parent_path() : ".";
  const int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const int error = fd < 0 ? errno : (calls.Fsync(fd) != 0 ? errno : 0);
  if (fd >= 0) close(fd);
  if (error != 0) {
    throw UnsyncedReplacement(path.string() + ": the " + what +
                              " was replaced, but its directory could not be synced (" +
                              std::strerror(error) + "): a power loss may yet undo it");
  }
}

}  // namespace

std::filesystem::path ReplacedFile(const std::filesystem::path& path) {
  std::error_code error;
  std::filesystem::path target = std::filesystem::canonical(path, error);
  return error ? path : target;
}

void ReplaceFile(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                 const std::string& what, const FileSyncCalls& calls) {
  const std::filesystem::path target = ReplacedFile(path);
  struct stat old {};
  const bool exists = stat(target.c_str(), &old) == 0;
  if (exists && !S_ISREG(old.st_mode) && !S_ISDIR(old.st_mode)) {
    WriteInPlace(path, target, bytes, what);
    return;
  }
  std::string temporary = TemporaryPattern(target);
  const int fd = mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) Fail(path, what, errno);
  int error = WriteAll(fd, bytes);
  if (error == 0 && exists) {
    // Only root, or an owner keeping its own group, may: otherwise the file
    // becomes the writer's, as any file it makes.
    (void)fchown(fd, old.st_uid, old.st_gid);
  }
  // Not mkostemp's 0600: the mode of the file replaced, or of any new file.
  if (error == 0 && fchmod(fd, exists ? old.st_mode & 07777 : NewFileMode()) != 0) error = errno;
  // Synced before the rename, so that a power loss after it finds the bytes.
  if (error == 0 && calls.Fsync(fd) != 0) error = errno;
  if (close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && calls.Rename(temporary.c_str(), target.c_str()) != 0) error = errno;
  if (error != 0) {
    unlink(temporary.c_str());
    Fail(path, what, error);
  }
  SyncDirectory(path, target, what, calls);
}

void CheckReplaceable(const std::filesystem::path& path, const std::string& what) {
  const std::filesystem::path target = ReplacedFile(path);
  struct stat old {};
  if (stat(target.c_str(), &old) == 0) {
    // Opened as for a write in place, which does not truncate.
    const int fd = OpenInPlace(target);
    if (fd < 0) Fail(path, what, errno);
    close(fd);
    if (!S_ISREG(old.st_mode)) return;
  }
  std::string temporary = TemporaryPattern(target);
  const int fd = mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) Fail(path, what, errno);
  close(fd);
  unlink(temporary.c_str());
}

}  // namespace nvramctl
