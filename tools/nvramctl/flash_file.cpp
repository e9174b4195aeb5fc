#include "flash_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <system_error>

#include "argument_text.h"
#include "file_bytes.h"
#include "hex_text.h"
#include "host/flash/flash_image_file.h"
#include "tool_error.h"

namespace nvramctl {

namespace {

[[noreturn]] void Usage(const std::string& message) { throw ToolError(kExitUsage, message); }

std::string Layout(const FlashSettings& settings) {
  const std::string regions = settings.TwoRegions ? "two regions of " + Hex(settings.RegionSize)
                                                  : "one region of " + Hex(settings.RegionSize);
  return settings.SpareSize == 0 ? regions : regions + " and " + Hex(settings.SpareSize) + " spare";
}

mode_t CurrentUmask() {
  const mode_t mask = umask(0);
  umask(mask);
  return mask;
}

}  // namespace

FlashSettings ReadFlashSettings(const GlobalOptions& options) {
  FlashSettings settings;
  settings.Path = options.Flash;
  settings.TwoRegions = !options.SingleRegion;
  const std::optional<std::uint64_t> size = ParseNumber(options.RegionSize);
  if (!size || *size == 0 || *size % host::kFlashBlockSize != 0 || *size > kMaxRegionSize) {
    Usage("malformed --region-size '" + options.RegionSize +
          "': expected a multiple of 4 KiB up to " + Hex(kMaxRegionSize));
  }
  settings.RegionSize = *size;
  const std::optional<std::uint64_t> spare = ParseNumber(options.SpareSize);
  if (!spare || *spare % host::kFlashBlockSize != 0 || *spare > kMaxSpareSize) {
    Usage("malformed --spare-size '" + options.SpareSize +
          "': expected a multiple of 4 KiB up to " + Hex(kMaxSpareSize));
  }
  settings.SpareSize = *spare;
  const std::optional<std::uint32_t> mode = ParseModeBits(options.Mode);
  if (!mode) {
    Usage("malformed --mode '" + options.Mode +
          "': expected a hex number or MFG_DEFAULTS,APPLY_DEFAULTS,DEFAULTS_FIRST,MEMORY_ONLY");
  }
  settings.Mode = *mode;
  if (options.PowerCutAfter) {
    settings.PowerCutAfter = ParseNumber(*options.PowerCutAfter);
    if (!settings.PowerCutAfter) {
      Usage("malformed --power-cut-after '" + *options.PowerCutAfter + "': expected a byte count");
    }
  }
  return settings;
}

host::NorFlash OpenFlashFile(const FlashSettings& settings, bool createMissing) {
  const std::string name = settings.Path.string();
  std::error_code error;
  const bool exists = std::filesystem::exists(settings.Path, error);
  if (!exists && !error && createMissing) return host::NorFlash(settings.FlashSize());
  if (!exists && !error) throw ToolError(kExitFailure, name + ": no such flash file");
  const std::vector<std::uint8_t> bytes = ReadFileBytes(name, InputFile::FlashFile);
  if (bytes.size() != settings.FlashSize()) {
    throw ToolError(kExitFailure, name + ": " + std::to_string(bytes.size()) + " bytes, but " +
                                      Layout(settings) + " take " +
                                      std::to_string(settings.FlashSize()) +
                                      " (see --region-size, --single-region and --spare-size)");
  }
  host::NorFlash flash(bytes.size());
  flash.Restore(bytes);
  return flash;
}

void CheckFlashFileWritable(const FlashSettings& settings) {
  const std::string name = settings.Path.string();
  std::error_code error;
  const bool exists = std::filesystem::exists(settings.Path, error);
  // Opened as the save opens it, but without truncating; a file made here goes again.
  const int flags = exists ? O_WRONLY : O_WRONLY | O_CREAT | O_EXCL;
  const int fd = open(name.c_str(), flags | O_CLOEXEC, 0666);
  if (fd < 0) {
    throw ToolError(kExitFailure,
                    name + ": cannot write the flash file: " + std::strerror(errno));
  }
  close(fd);
  if (!exists) unlink(name.c_str());
}

void SaveFlashFile(const host::NorFlash& flash, const FlashSettings& settings) {
  try {
    host::SaveFlashContents(flash, settings.Path);
  } catch (const std::runtime_error& failure) {
    throw ToolError(kExitFailure, failure.what());
  }
}

void ReplaceFlashFile(const host::NorFlash& flash, const FlashSettings& settings) {
  const std::string name = settings.Path.string();
  std::string temporary = name + ".XXXXXX";
  const int fd = mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) {
    throw ToolError(kExitFailure, name + ": cannot write the flash file: " + std::strerror(errno));
  }
  const std::span<const UINT8> contents = flash.Contents();
  std::size_t written = 0;
  while (written < contents.size()) {
    const ssize_t done = write(fd, contents.data() + written, contents.size() - written);
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) break;
    written += static_cast<std::size_t>(done);
  }
  const int error = written == contents.size() ? 0 : errno;
  // The file keeps its permissions; a new one gets those of any new file,
  // not mkostemp's 0600.
  struct stat old {};
  const mode_t mode = stat(name.c_str(), &old) == 0 ? old.st_mode & 07777 : 0666 & ~CurrentUmask();
  fchmod(fd, mode);
  close(fd);
  if (error != 0 || rename(temporary.c_str(), name.c_str()) != 0) {
    const int failure = error != 0 ? error : errno;
    unlink(temporary.c_str());
    throw ToolError(kExitFailure,
                    name + ": cannot write the flash file: " + std::strerror(failure));
  }
}

}  // namespace nvramctl
