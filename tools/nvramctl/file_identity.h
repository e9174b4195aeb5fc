// Whether two paths name one file, whatever their spelling.
#pragma once

#include <filesystem>

namespace nvramctl {

// True when `a` and `b` are one file: the same device and inode when both are
// there (links and other spellings included), the same canonical path when
// neither is there yet. A path that is there and one that is not are two files.
bool SameFile(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace nvramctl
