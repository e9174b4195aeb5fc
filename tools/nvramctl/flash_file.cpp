/*
 * Turns the command line's flash options into checked settings and moves flash contents between a
 * file and an in-memory host::NorFlash. ReadFlashSettings comes first, as the other functions take
 * the path, and opening also the size, from what it fills in. Opening reads the whole file, and
 * changes to the NorFlash reach that file through SaveFlashFile. A malformed option ends with
 * kExitUsage, a missing or wrongly sized file with kExitFailure.
 */
#include "flash_file.h"

#include <system_error>

#include "argument_text.h"
#include "file_bytes.h"
#include "file_replacement.h"
#include "hex_text.h"
#include "tool_error.h"

namespace nvramctl {

namespace {

[[noreturn]] void Usage(const std::string& message) { throw ToolError(kExitUsage, message); }

std::string Layout(const FlashSettings& settings) {
  const std::string regions = settings.TwoRegions ? "two regions of " + Hex(settings.RegionSize)
                                                  : "one region of " + Hex(settings.RegionSize);
  return settings.SpareSize == 0 ? regions : regions + " and " + Hex(settings.SpareSize) + " spare";
}

}  // namespace

FlashSettings ReadFlashSettings(const GlobalOptions& options) {
  FlashSettings settings;
  settings.Path = options.Flash;
  settings.TwoRegions = !options.SingleRegion;
  const std::optional<std::uint64_t> size = ParseNumber(options.RegionSize);
  // A region of 0 is refused, while a spare size of 0 below is valid and means no spare. 0x1800
  // fails, being one and a half blocks.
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
    // Tests whether a number was parsed, not its value, so a count of 0 is accepted.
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
  // Nothing is written to disk here. If the existence test itself fails, neither branch runs and
  // the read below is tried, so such a file is never taken for missing.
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
  CheckReplaceable(settings.Path, "flash file");
}

// An UnsyncedReplacement from here means the new contents are already in place, unlike
// ReplaceFile's other failures.
void SaveFlashFile(const host::NorFlash& flash, const FlashSettings& settings) {
  ReplaceFile(settings.Path, flash.Contents(), "flash file");
}

}  // namespace nvramctl
