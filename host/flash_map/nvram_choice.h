// Which NVRAM volumes of a whole image the driver is handed: the main store
// and its second region, the next NVRAM volume of the same size, as platforms
// lay them out; or the two named by flash address.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "host/flash_map/volume_scan.h"

namespace flash_map {

// Flash addresses given for the main store and its second region.
struct NamedNvram {
  std::uint64_t Main = 0;
  std::optional<std::uint64_t> Backup;
};

// Indices into the volumes the choice was made from.
struct NvramChoice {
  std::size_t Main = 0;
  std::optional<std::size_t> Second;
  bool Named = false;  // taken from NamedNvram rather than found
};

// The choice among `volumes` of an image of `imageSize` bytes. Without
// `named`: one NVRAM volume is the main store alone; two of the same size are
// the main store and its second region. Instead one sentence naming the
// candidates' flash addresses when there are none, more than two, or two of
// different sizes. With `named`: the NVRAM volumes starting at those
// addresses; one sentence when an address starts none, or the second
// region's size is not the main store's or it is the main store.
std::variant<NvramChoice, std::string> ChooseNvram(const std::vector<FirmwareVolume>& volumes,
                                                   std::uint64_t imageSize,
                                                   const std::optional<NamedNvram>& named);

}  // namespace flash_map
