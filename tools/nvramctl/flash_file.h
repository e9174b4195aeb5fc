// The flash file of the booted commands: its region layout, read from the
// global options, and its contents as a flash part.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "command_line.h"
#include "host/flash/nor_flash.h"

namespace nvramctl {

inline constexpr std::uint64_t kMaxRegionSize = 16u << 20;
inline constexpr std::uint64_t kMaxSpareSize = 2 * kMaxRegionSize;
inline constexpr std::uint64_t kMaxFlashSize = 2 * kMaxRegionSize + kMaxSpareSize;

struct FlashSettings {
  std::filesystem::path Path;
  std::uint64_t RegionSize = 0;
  bool TwoRegions = true;
  std::uint64_t SpareSize = 0;  // flash behind the regions
  std::uint32_t Mode = 0;  // NVRAM_MODE_... bits of the hand-off block
  std::optional<std::uint64_t> PowerCutAfter;

  std::uint64_t RegionsSize() const { return RegionSize * (TwoRegions ? 2 : 1); }
  std::uint64_t FlashSize() const { return RegionsSize() + SpareSize; }
};

// Checks and converts the global options; ToolError (kExitUsage) when malformed.
FlashSettings ReadFlashSettings(const GlobalOptions& options);

// The file's contents as a flash part, or a fresh erased part when the file is
// missing and `createMissing` is set. Throws ToolError (kExitFailure) when the
// file cannot be read, is missing and may not be created, or does not hold the
// region layout.
host::NorFlash OpenFlashFile(const FlashSettings& settings, bool createMissing);

// Throws ToolError (kExitFailure) naming the file and the reason when the
// flash file, or the new file in its directory that replaces it, cannot be
// written; nothing is left behind. Run before a boot, so that no write is
// answered that could not be kept.
void CheckFlashFileWritable(const FlashSettings& settings);

// Replaces the file with the part's contents (see ReplaceFile): a crash or a
// power loss during the save leaves the old contents or the new, whole.
// ToolError (kExitFailure) on failure, the file then as it was;
// UnsyncedReplacement when only the sync of its directory failed.
void SaveFlashFile(const host::NorFlash& flash, const FlashSettings& settings);

}  // namespace nvramctl
