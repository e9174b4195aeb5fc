// Fuzz target: the map of a whole flash image over any bytes (the flash
// descriptor, the volume walk, the choice of the NVRAM pair).
//
// Checked for every mapped image: the descriptor's regions lie inside the
// image, apart; the volumes lie inside it in order, apart; the main store
// and its second region are NVRAM volumes of one size, not the same one; the
// image's last byte maps to 0xFFFFFFFF; naming the chosen pair by address
// chooses it again. A refusal is one sentence.
#include <cstdint>
#include <span>
#include <string>

#include "fuzz/fuzz_check.h"
#include "host/flash_map/whole_image_map.h"

namespace {

using flash_map::WholeImageMap;

void CheckMap(const WholeImageMap& map) {
  if (map.Descriptor) {
    for (std::size_t i = 0; i < map.Descriptor->Regions.size(); ++i) {
      const flash_map::FlashRegion& region = map.Descriptor->Regions[i];
      FUZZ_CHECK(region.Base <= region.Limit && region.Limit < map.ImageSize);
      for (std::size_t j = 0; j < i; ++j) {
        const flash_map::FlashRegion& other = map.Descriptor->Regions[j];
        FUZZ_CHECK(region.Limit < other.Base || other.Limit < region.Base);
      }
    }
  }
  std::uint64_t next = 0;
  for (const flash_map::FirmwareVolume& volume : map.Volumes) {
    FUZZ_CHECK(volume.Offset >= next && volume.Size >= 72);
    FUZZ_CHECK(volume.Offset + volume.Size <= map.ImageSize);
    next = volume.Offset + volume.Size;
  }
  FUZZ_CHECK(map.Nvram.Main < map.Volumes.size() && map.Main().Nvram);
  if (const flash_map::FirmwareVolume* second = map.Second()) {
    FUZZ_CHECK(*map.Nvram.Second < map.Volumes.size() && second->Nvram);
    FUZZ_CHECK(*map.Nvram.Second != map.Nvram.Main && second->Size == map.Main().Size);
  }
  FUZZ_CHECK(flash_map::FlashAddress(map.ImageSize, map.ImageSize - 1) == 0xFFFFFFFFu);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> image(data, size);
  auto mapped = flash_map::MapWholeImage(image, std::nullopt);
  if (const std::string* fault = std::get_if<std::string>(&mapped)) {
    FUZZ_CHECK(!fault->empty() && fault->find('\n') == std::string::npos);
    return 0;
  }
  const WholeImageMap& map = std::get<WholeImageMap>(mapped);
  CheckMap(map);
  flash_map::NamedNvram named{flash_map::FlashAddress(size, map.Main().Offset), std::nullopt};
  if (const flash_map::FirmwareVolume* second = map.Second()) {
    named.Backup = flash_map::FlashAddress(size, second->Offset);
  }
  auto again = flash_map::MapWholeImage(image, named);
  FUZZ_CHECK(std::holds_alternative<WholeImageMap>(again));
  const WholeImageMap& chosen = std::get<WholeImageMap>(again);
  CheckMap(chosen);
  FUZZ_CHECK(chosen.Nvram.Main == map.Nvram.Main && chosen.Nvram.Second == map.Nvram.Second);
  return 0;
}
