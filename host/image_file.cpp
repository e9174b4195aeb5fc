#include "host/image_file.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "host/image_error.h"

namespace host {

std::vector<std::uint8_t> ReadImageFile(const std::string& path) {
  // A directory opens as a stream that merely reads nothing; say so instead.
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) throw ImageError(path + ": is a directory");
  std::ifstream in(path, std::ios::binary);
  if (!in) throw ImageError(path + ": cannot open: " + std::strerror(errno));
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
  if (in.bad()) throw ImageError(path + ": read error");
  return bytes;
}

}  // namespace host
