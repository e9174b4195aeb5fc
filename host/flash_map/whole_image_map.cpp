#include "host/flash_map/whole_image_map.h"

namespace flash_map {

std::variant<WholeImageMap, std::string> MapWholeImage(std::span<const std::uint8_t> image,
                                                       const std::optional<NamedNvram>& named) {
  if (image.empty() || image.size() > (1ull << 32)) {
    return std::string("a whole image is 1 byte to 4 GiB long");
  }
  WholeImageMap map;
  map.ImageSize = image.size();
  if (HasFlashDescriptor(image)) {
    std::variant<FlashDescriptor, std::string> descriptor = ReadFlashDescriptor(image);
    if (std::string* fault = std::get_if<std::string>(&descriptor)) return std::move(*fault);
    map.Descriptor = std::move(std::get<FlashDescriptor>(descriptor));
  }
  std::variant<std::vector<FirmwareVolume>, std::string> volumes = ScanFirmwareVolumes(image);
  if (std::string* fault = std::get_if<std::string>(&volumes)) return std::move(*fault);
  map.Volumes = std::move(std::get<std::vector<FirmwareVolume>>(volumes));
  std::variant<NvramChoice, std::string> choice = ChooseNvram(map.Volumes, map.ImageSize, named);
  if (std::string* fault = std::get_if<std::string>(&choice)) return std::move(*fault);
  map.Nvram = std::get<NvramChoice>(choice);
  return map;
}

}  // namespace flash_map
