#include "driver_image_file.h"

#include "file_bytes.h"
#include "host/pe/pe_image.h"
#include "tool_error.h"

namespace nvramctl {

std::optional<std::vector<std::uint8_t>> ReadDriverImage(const std::optional<std::string>& path) {
  if (!path) return std::nullopt;
  std::vector<std::uint8_t> bytes = ReadFileBytes(*path, InputFile::DriverImage);
  try {
    // The emulated SMRAM lies wherever the host's memory does: the image must move.
    if (!host::pe::ParsePeImage(bytes).Movable) {
      throw host::pe::PeImageError("it has no base relocations, so it runs only at its ImageBase");
    }
  } catch (const host::pe::PeImageError& error) {
    throw ToolError(kExitFailure, *path + ": not a loadable driver image: " + error.what());
  }
  return bytes;
}

}  // namespace nvramctl
