// Whole files in and out, with the tool's failure messages.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace nvramctl {

// The bytes of the file at `path`; `what` names it in the message of the
// ToolError (kExitFailure) thrown when it cannot be opened or read.
std::vector<std::uint8_t> ReadFileBytes(const std::string& path, const std::string& what);

// Replaces the file at `path` with `bytes`; ToolError (kExitFailure) on failure.
void WriteFileBytes(const std::string& path, std::span<const std::uint8_t> bytes);

}  // namespace nvramctl
