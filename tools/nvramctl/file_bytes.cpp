/*
 * Reads and writes whole files in binary mode, turning failures into a ToolError that starts with
 * the path.
 */
#include "file_bytes.h"

#include <fstream>
#include <iterator>

#include "tool_error.h"

namespace nvramctl {

std::vector<std::uint8_t> ReadFileBytes(const std::string& path, const std::string& what) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw ToolError(kExitFailure, path + ": cannot open the " + what);
  std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                  std::istreambuf_iterator<char>()};
  if (in.bad()) throw ToolError(kExitFailure, path + ": cannot read the " + what);
  return bytes;
}

void WriteFileBytes(const std::string& path, std::span<const std::uint8_t> bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (out) {
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the buffered bytes, so a failure that shows up only then still reaches the
    // check below, which also catches a failed open.
    out.close();
  }
  if (!out) throw ToolError(kExitFailure, path + ": cannot write the output file");
}

}  // namespace nvramctl
