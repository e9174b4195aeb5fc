// The lock that keeps two runs of the tool off one file. A run that boots a
// flash file holds it alone from before it reads the file until after its last
// save, so that no run loads the contents another is about to replace; runs
// that only read the file share it.
//
// The file itself cannot carry the lock: every save renames a new file over
// it, and a lock on the old one would be left behind with it. The lock is an
// fcntl record lock on "NAME.lock" beside the file that is saved (the file a
// symbolic link leads to), which a writer makes when it is missing, so that
// it covers a flash file the run has yet to create. Such a lock belongs to
// the process and ends with it however it ends, so a killed run leaves no
// lock that holds, at most the lock file, which the next writer takes over.
#pragma once

#include <filesystem>
#include <string>

namespace nvramctl {

enum class LockUse {
  Write,  // a booted run: the lock alone, the lock file made when missing
  Read,   // dump, list and get of a file: shared, and only when a lock file is there
};

class FileLock {
 public:
  // Takes the lock of the file at `path`, named `what` in the messages, and
  // waits for it when `wait` is set. Throws ToolError (kExitFailure) when
  // another process holds it and `wait` is not set: one line naming the file,
  // that it is in use, and the holder's process ID when the system tells it;
  // and, for a writer, when the lock file cannot be made or locked.
  //
  // A file that is there and not a regular file is never replaced, and no run
  // boots one: it takes no lock. A reader takes none either when there is no
  // lock file, or it may not open it: no writer holds one then, or the reader
  // could not keep it out anyway, and what a writer saves is renamed into
  // place whole, so a reader sees the contents before the save or after it.
  FileLock(const std::filesystem::path& path, LockUse use, bool wait, const std::string& what);
  // A writer removes the lock file while it still holds it: a run waiting on
  // the removed file finds it gone once it has it, and makes a new one. A
  // reader leaves it, since another reader may hold it too.
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

 private:
  // One attempt; false when it must be made again: the lock file was removed
  // meanwhile (the next attempt takes the file that now has its name), or its
  // holder let go between the attempt and the question who holds it.
  bool TryLock(const std::filesystem::path& path, bool wait, const std::string& what);
  void Release();

  std::filesystem::path lockFile_;
  LockUse use_;
  int fd_ = -1;
};

// Where the lock of the file at `path` lies: "NAME.lock" beside the file
// that is saved for `path` (see ReplacedFile).
std::filesystem::path LockFilePath(const std::filesystem::path& path);

}  // namespace nvramctl
