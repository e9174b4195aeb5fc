// Reading an image file whole.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace host {

// The file's bytes. Throws ImageError when it cannot be opened or read.
std::vector<std::uint8_t> ReadImageFile(const std::string& path);

}  // namespace host
