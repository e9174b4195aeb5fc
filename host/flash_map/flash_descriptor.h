// The flash descriptor at the start of a whole SPI flash image: the public
// layout of its signature and region table, read with every register checked
// against the image it describes.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace flash_map {

// Where the descriptor's fields lie (offsets in the image, register fields).
inline constexpr std::size_t kDescriptorSignatureOffset = 0x10;
inline constexpr std::uint32_t kDescriptorSignature = 0x0FF0A55A;
inline constexpr std::size_t kFlashMap0Offset = 0x14;  // FLMAP0: FRBA in bits 23:16
inline constexpr std::size_t kDescriptorSize = 0x1000;  // the region table lies inside it
inline constexpr std::size_t kMostFlashRegions = 16;    // FLREG0..FLREG15
inline constexpr std::uint32_t kRegionUnit = 0x1000;    // base and limit count 4 KiB blocks
inline constexpr std::uint32_t kRegionFieldMask = 0x7FFF;  // 15 bits each

// One region of the table, in image offsets; Limit is its last byte.
struct FlashRegion {
  unsigned Index = 0;  // n of FLREGn
  std::string Name;    // short name, as flashrom's layouts call it ("fd", "bios", ...)
  std::string Title;   // what it holds ("Flash Descriptor", "BIOS", ...)
  std::uint32_t Base = 0;
  std::uint32_t Limit = 0;
};

struct FlashDescriptor {
  std::uint32_t RegionTableOffset = 0;  // FRBA
  std::vector<FlashRegion> Regions;     // the regions in use, by index
};

// Whether `image` starts with a flash descriptor: its signature at 0x10.
bool HasFlashDescriptor(std::span<const std::uint8_t> image);

// The regions in use (base not above limit, base not 0x7FFF) of the
// descriptor at the start of `image` (HasFlashDescriptor holds). Instead one
// sentence when the region table lies outside the descriptor, a region ends
// past the end of the image, or two regions overlap.
std::variant<FlashDescriptor, std::string> ReadFlashDescriptor(std::span<const std::uint8_t> image);

}  // namespace flash_map
