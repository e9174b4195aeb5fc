// Files the tool writes whole: the flash file, and the outputs of carry-over,
// siglist and sign. The bytes go to a new file in the same directory, which is
// synced and renamed over the old one, and then the directory is synced: a
// crash of the tool or a power loss of the host leaves the old contents or
// the new, whole, and after a reported success the new.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "tool_error.h"

namespace nvramctl {

// The calls whose order keeps a replacement whole; tests put their own in.
struct FileSyncCalls {
  int (*Fsync)(int fd);
  int (*Rename)(const char* from, const char* to);
};
// fsync(2) and rename(2).
extern const FileSyncCalls kSystemFileSyncCalls;

// The rename took place, but the directory could not be synced: the file
// holds the new contents, which a power loss may yet take back.
class UnsyncedReplacement : public ToolError {
 public:
  explicit UnsyncedReplacement(const std::string& message) : ToolError(kExitFailure, message) {}
};

// The file ReplaceFile writes for `path`: where it leads through symbolic
// links, or `path` itself when that is not there yet.
std::filesystem::path ReplacedFile(const std::filesystem::path& path);

// Replaces the file at `path` (for a symbolic link, the file it names) with
// `bytes`; a new file gets the mode of any new file, a replaced one keeps its
// mode and, where it can, its owner. A device or FIFO is written to in place,
// as there is no file to replace. `what` names the file in the messages.
// Throws ToolError (kExitFailure) when the new file cannot be made, written or
// synced, or the rename fails: the old file is then as it was, and no new file
// is left behind; UnsyncedReplacement when the directory cannot be synced.
void ReplaceFile(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                 const std::string& what, const FileSyncCalls& calls = kSystemFileSyncCalls);

// Throws ToolError (kExitFailure) naming the file and the reason when
// ReplaceFile would not replace it: the file is there and may not be written,
// or its directory takes no new file. Leaves nothing behind.
void CheckReplaceable(const std::filesystem::path& path, const std::string& what);

}  // namespace nvramctl
