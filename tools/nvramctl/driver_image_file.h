// The variable driver image that --driver-image names, booted in place of the
// built-in driver: read and checked before anything else is done, so that a
// file that cannot be loaded is refused like any other bad input.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace nvramctl {

// The file's bytes, or nothing without a path. Throws ToolError
// (kExitFailure) when it cannot be read or is not a loadable PE32+ image
// that can move (it has base relocations), saying why.
std::optional<std::vector<std::uint8_t>> ReadDriverImage(const std::optional<std::string>& path);

}  // namespace nvramctl
