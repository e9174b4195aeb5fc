/*
 * Moves raw flash contents between a file and a NorFlash. Both loaders read the whole file and
 * check its size before they change a part, then copy through Restore, which bypasses the write
 * window and the counters.
 */
#include "host/flash/flash_image_file.h"

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <vector>

namespace host {
namespace {

[[noreturn]] void Fail(const char* what, const std::filesystem::path& path) {
  throw std::runtime_error(std::string(what) + ": " + path.string());
}

std::vector<UINT8> ReadWholeFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) Fail("cannot open flash image", path);
  std::vector<UINT8> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) Fail("cannot read flash image", path);
  return bytes;
}

}  // namespace

NorFlash LoadFlashFromFile(const std::filesystem::path& path, UINT64 base) {
  const std::vector<UINT8> bytes = ReadWholeFile(path);
  // Checked before the constructor, which would refuse the same sizes without naming the file:
  // 8192 bytes pass, 6000 do not.
  if (bytes.empty() || bytes.size() % kFlashBlockSize != 0) {
    Fail("flash image is not a non-zero multiple of 4 KiB", path);
  }
  NorFlash flash(bytes.size(), base);
  flash.Restore(bytes);
  return flash;
}

void LoadFlashContents(NorFlash& flash, const std::filesystem::path& path) {
  const std::vector<UINT8> bytes = ReadWholeFile(path);
  if (bytes.size() != flash.Size()) Fail("flash image size differs from the part", path);
  flash.Restore(bytes);
}

void SaveFlashContents(const NorFlash& flash, const std::filesystem::path& path) {
  // An existing file is emptied here, so a save that fails later has already lost the old image.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) Fail("cannot create flash image", path);
  const auto contents = flash.Contents();
  out.write(reinterpret_cast<const char*>(contents.data()),
            static_cast<std::streamsize>(contents.size()));
  // Closing flushes buffered bytes, so a full disk may show only now; the check has to follow it.
  out.close();
  if (!out) Fail("cannot write flash image", path);
}

}  // namespace host
