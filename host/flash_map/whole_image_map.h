// What a whole flash image holds: the flash descriptor's regions when there
// is one, every firmware volume, and the NVRAM volumes the driver is handed.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "host/flash_map/flash_descriptor.h"
#include "host/flash_map/nvram_choice.h"
#include "host/flash_map/volume_scan.h"

namespace flash_map {

struct WholeImageMap {
  std::uint64_t ImageSize = 0;
  std::optional<FlashDescriptor> Descriptor;
  std::vector<FirmwareVolume> Volumes;
  NvramChoice Nvram;

  const FirmwareVolume& Main() const { return Volumes[Nvram.Main]; }
  const FirmwareVolume* Second() const { return Nvram.Second ? &Volumes[*Nvram.Second] : nullptr; }
};

// The map of `image`, mapped below 4 GiB (so at most 4 GiB long). Instead
// the one sentence of ReadFlashDescriptor, ScanFirmwareVolumes or
// ChooseNvram that refused it.
std::variant<WholeImageMap, std::string> MapWholeImage(std::span<const std::uint8_t> image,
                                                       const std::optional<NamedNvram>& named);

}  // namespace flash_map
