// Which region of a flash part the driver's Load takes. Load itself decides,
// read-only, over a copy of the bytes: nothing is written and nothing boots.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "uefi/efi_status.h"

namespace nvramctl {

struct RegionChoice {
  std::uint64_t RegionSize = 0;
  std::vector<std::uint8_t> States;  // logical FFS state of each region, in flash order
  std::size_t Loaded = 0;            // the region Load takes (the first when none holds a store)
  // Load's answer: EFI_VOLUME_CORRUPTED when no region holds a store,
  // EFI_INVALID_PARAMETER when the store's volume length is not the region size.
  EFI_STATUS LoadStatus = EFI_SUCCESS;
  bool TakenOver = false;  // a writable Load takes the region over: it was not committed here

  bool Usable() const { return !EFI_ERROR(LoadStatus); }
  std::uint64_t LoadedOffset() const { return Loaded * RegionSize; }
};

// `flash` holds one or two regions of `regionSize` bytes (a multiple of 4 KiB).
RegionChoice ChooseRegion(std::span<const std::uint8_t> flash, std::uint64_t regionSize,
                          bool twoRegions);

// The regions of an image file read without booting: none when a volume
// fills the file (an image of one store) or the file starts with no volume
// and is no pair of regions; two when it holds two regions of a volume's
// length. Throws ToolError naming `path` for a volume shorter than the file
// that is not half of it.
std::optional<RegionChoice> ImageFileRegions(std::span<const std::uint8_t> bytes,
                                             const std::string& path);

// "the first region (at 0x0)", for notes about the choice.
std::string RegionLabel(const RegionChoice& choice, std::size_t region);

// "neither region held a valid store (states 0x20 and 0x00)", or the same of
// the one region: why Load found nothing to take.
std::string NoStoreText(const RegionChoice& choice);

}  // namespace nvramctl
