#include "host/flash_map/flash_descriptor.h"

#include "host/pe/pe_hex.h"

namespace flash_map {

namespace {

// Numbers in messages as the loader's and the tool's are written.
using host::pe::Hex;

struct RegionName {
  const char* Name;
  const char* Title;
};
// FLREG0..FLREG15 in the order of the public descriptor layout.
constexpr RegionName kRegionNames[kMostFlashRegions] = {
    {"fd", "Flash Descriptor"}, {"bios", "BIOS"},     {"me", "Intel ME"},
    {"gbe", "GbE"},             {"pd", "Platform Data"}, {"res1", "Device Expansion 1"},
    {"res2", "BIOS2"},          {"res3", "Microcode"}, {"ec", "EC"},
    {"res4", "Device Expansion 2"}, {"ie", "IE"},     {"10gbe_0", "10GbE 0"},
    {"10gbe_1", "10GbE 1"},     {"res5", "Reserved 13"}, {"res6", "Reserved 14"},
    {"ptt", "PTT"},
};

std::uint32_t ReadWord(std::span<const std::uint8_t> image, std::size_t at) {
  return static_cast<std::uint32_t>(image[at]) | static_cast<std::uint32_t>(image[at + 1]) << 8 |
         static_cast<std::uint32_t>(image[at + 2]) << 16 |
         static_cast<std::uint32_t>(image[at + 3]) << 24;
}

}  // namespace

bool HasFlashDescriptor(std::span<const std::uint8_t> image) {
  return image.size() >= kDescriptorSize &&
         ReadWord(image, kDescriptorSignatureOffset) == kDescriptorSignature;
}

std::variant<FlashDescriptor, std::string> ReadFlashDescriptor(std::span<const std::uint8_t> image) {
  FlashDescriptor descriptor;
  descriptor.RegionTableOffset = ((ReadWord(image, kFlashMap0Offset) >> 16) & 0xFF) << 4;
  if (descriptor.RegionTableOffset + 4 * kMostFlashRegions > kDescriptorSize) {
    return "the flash descriptor's region table at " + Hex(descriptor.RegionTableOffset) +
           " lies outside the descriptor";
  }
  for (unsigned index = 0; index < kMostFlashRegions; ++index) {
    const std::uint32_t reg = ReadWord(image, descriptor.RegionTableOffset + 4 * index);
    const std::uint32_t base = reg & kRegionFieldMask;
    const std::uint32_t limit = (reg >> 16) & kRegionFieldMask;
    if (base > limit || base == kRegionFieldMask) continue;  // not in use
    FlashRegion region{index, kRegionNames[index].Name, kRegionNames[index].Title,
                       base * kRegionUnit, limit * kRegionUnit + (kRegionUnit - 1)};
    if (region.Limit >= image.size()) {
      return "flash region " + std::to_string(index) + " (" + region.Title + ") ends at " +
             Hex(region.Limit) + ", past the end of the image (" + Hex(image.size()) + " bytes)";
    }
    for (const FlashRegion& other : descriptor.Regions) {
      if (region.Base <= other.Limit && other.Base <= region.Limit) {
        return "flash regions " + std::to_string(other.Index) + " (" + other.Title + ") and " +
               std::to_string(index) + " (" + region.Title + ") overlap";
      }
    }
    descriptor.Regions.push_back(std::move(region));
  }
  return descriptor;
}

}  // namespace flash_map
