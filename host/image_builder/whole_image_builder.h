// Lays down whole SPI flash images as a board's flash holds them: an Intel-
// style flash descriptor with its region table (or none: a BIOS-only image),
// and a BIOS region of firmware volumes (the NVRAM main store and its second
// region, the drivers' volume, a code volume at the top) with erased padding
// between. Every byte is made here; the region contents other than the BIOS
// are deterministic filler.
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>

#include "host/image_builder/nvram_image_builder.h"
#include "store/nvram_guids.h"

namespace nvimage {

inline constexpr std::size_t kMiB = 1u << 20;

// Flash descriptor fields and the region numbers of its table.
inline constexpr std::size_t kFlashMap0 = 0x14;
inline constexpr std::size_t kFlashMap1 = 0x18;
inline constexpr std::size_t kComponentBase = 0x30;  // FCBA
inline constexpr std::size_t kRegionBase = 0x40;     // FRBA
inline constexpr std::size_t kMasterBase = 0x80;     // FMBA
inline constexpr std::size_t kUpperMap1 = 0xEFC;
inline constexpr std::size_t kDescriptorBytes = 0x1000;
enum FlashRegionIndex : unsigned { kFdRegion = 0, kBiosRegion = 1, kMeRegion = 2, kGbeRegion = 3 };

struct WholeImageShape {
  std::size_t Size = 8 * kMiB;  // a power of two, 1 to 64 MiB
  bool Descriptor = true;       // false: the image is the BIOS region alone
  std::size_t NvramSize = 0x40000;
  bool SecondAdjacent = true;   // false: the drivers' volume lies between the two
  Bytes DriversVolume;          // empty: an empty volume of the firmware file system 2
};

inline WholeImageShape ImageShape(std::size_t size, bool descriptor = true, bool secondAdjacent = true,
                                std::size_t nvramSize = 0x40000) {
  WholeImageShape shape;
  shape.Size = size;
  shape.Descriptor = descriptor;
  shape.SecondAdjacent = secondAdjacent;
  shape.NvramSize = nvramSize;
  return shape;
}

// A built image and where its parts lie (image offsets).
struct WholeImage {
  Bytes Image;
  std::size_t BiosBase = 0;
  std::size_t MainOffset = 0;
  std::size_t SecondOffset = 0;
  std::size_t DriversOffset = 0;
  std::size_t CodeOffset = 0;
  std::size_t CodeSize = 0;
};

inline void PutLe(Bytes& image, std::size_t at, std::uint64_t value, int width) {
  for (int i = 0; i < width; ++i) image[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// A volume of `size` bytes (whole 4 KiB blocks) with file system `fileSystem`,
// a 72-byte header whose checksum holds, and erased contents.
inline Bytes MakeEmptyVolume(std::size_t size, const EFI_GUID& fileSystem) {
  Bytes volume(size, 0xFF);
  std::memset(volume.data(), 0, 72);
  std::memcpy(&volume[16], &fileSystem, 16);
  PutLe(volume, 0x20, size, 8);
  PutLe(volume, 0x28, 0x4856465F, 4);  // "_FVH"
  PutLe(volume, 0x2C, 0x0004FEFF, 4);
  PutLe(volume, 0x30, 72, 2);
  volume[0x37] = 2;
  PutLe(volume, 0x38, size / 4096, 4);
  PutLe(volume, 0x3C, 4096, 4);
  std::uint16_t sum = 0;
  for (std::size_t i = 0; i < 72; i += 2) sum = static_cast<std::uint16_t>(sum + (volume[i] | volume[i + 1] << 8));
  PutLe(volume, 0x32, static_cast<std::uint16_t>(0 - sum), 2);
  return volume;
}

inline constexpr EFI_GUID kFfs2Guid = MakeGuid("8C8CE578-8A3D-4F1C-9935-896185C32DD3");

// A code volume: one raw file of filler after the header, as opaque to the
// NVRAM tools as a board's code is.
inline Bytes MakeCodeVolume(std::size_t size) {
  Bytes volume = MakeEmptyVolume(size, kFfs2Guid);
  const std::size_t file = 72;
  const std::size_t fileSize = size / 2;
  const EFI_GUID name = MakeGuid("5E0F1C2D-3B4A-4968-8D7E-6F5A4B3C2D1E");
  std::memcpy(&volume[file], &name, 16);
  volume[file + 16] = 0;
  volume[file + 17] = 0xAA;  // no file checksum
  volume[file + 18] = 0x01;  // raw
  volume[file + 19] = 0;
  PutLe(volume, file + 20, fileSize, 3);
  volume[file + 23] = 0;
  std::uint8_t sum = 0;
  for (std::size_t i = 0; i < 24; ++i) {
    if (i != 17 && i != 23) sum = static_cast<std::uint8_t>(sum + volume[file + i]);
  }
  volume[file + 16] = static_cast<std::uint8_t>(0 - sum);
  volume[file + 23] = 0xF8;  // data valid, stored inverted
  const Bytes code = Filler(fileSize - 24, 0xC0DE);
  std::memcpy(&volume[file + 24], code.data(), code.size());
  return volume;
}

// FLREGn: base and limit in 4 KiB blocks; an unused region reads base 0x7FFF, limit 0.
inline std::uint32_t RegionRegister(std::size_t base, std::size_t end) {
  return static_cast<std::uint32_t>((end - 1) >> 12 << 16 | base >> 12);
}
inline constexpr std::uint32_t kUnusedRegion = 0x00007FFF;

// The descriptor of an image of `size` bytes whose BIOS region starts at
// `biosBase`: GbE in the 8 KiB after the descriptor, ME up to the BIOS.
inline void WriteDescriptor(Bytes& image, std::size_t biosBase) {
  std::memset(image.data(), 0xFF, kDescriptorBytes);
  PutLe(image, 0x10, 0x0FF0A55A, 4);
  // FLMAP0: FCBA, one component, FRBA, NR; FLMAP1: FMBA, three masters.
  PutLe(image, kFlashMap0, kComponentBase >> 4 | (kRegionBase >> 4) << 16 | 4u << 24, 4);
  PutLe(image, kFlashMap1, kMasterBase >> 4 | 2u << 8, 4);
  PutLe(image, 0x1C, 0, 4);
  // FLCOMP: the density of component 1, read at 20 MHz.
  const std::uint32_t density = image.size() >= 16 * kMiB ? 5 : 4;
  PutLe(image, kComponentBase, density, 4);
  PutLe(image, kComponentBase + 4, 0, 4);
  PutLe(image, kComponentBase + 8, 0, 4);
  for (unsigned i = 0; i < 16; ++i) PutLe(image, kRegionBase + 4 * i, kUnusedRegion, 4);
  PutLe(image, kRegionBase + 4 * kFdRegion, RegionRegister(0, kDescriptorBytes), 4);
  PutLe(image, kRegionBase + 4 * kBiosRegion, RegionRegister(biosBase, image.size()), 4);
  PutLe(image, kRegionBase + 4 * kMeRegion, RegionRegister(3 * kDescriptorBytes, biosBase), 4);
  PutLe(image, kRegionBase + 4 * kGbeRegion, RegionRegister(kDescriptorBytes, 3 * kDescriptorBytes), 4);
  for (unsigned i = 0; i < 3; ++i) PutLe(image, kMasterBase + 4 * i, 0xFFFF0000u, 4);
  PutLe(image, kUpperMap1, 0, 4);  // FLUMAP1: no VSCC table
  const Bytes gbe = Filler(2 * kDescriptorBytes, 0x6BE);
  std::memcpy(&image[kDescriptorBytes], gbe.data(), gbe.size());
  const Bytes me = Filler(biosBase - 3 * kDescriptorBytes, 0x3E);
  std::memcpy(&image[3 * kDescriptorBytes], me.data(), me.size());
}

inline void Place(Bytes& image, std::size_t at, const Bytes& part) {
  std::memcpy(&image[at], part.data(), part.size());
}

// The whole image of `shape`: the BIOS region is the upper half of a
// descriptor image, or all of one without; in it the main store, its second
// region (adjacent, or behind the drivers' volume), the drivers' volume,
// erased padding and a code volume ending at the top of the image.
inline WholeImage BuildWholeImage(const WholeImageShape& shape) {
  WholeImage built;
  built.Image.assign(shape.Size, 0xFF);
  built.BiosBase = shape.Descriptor ? shape.Size / 2 : 0;
  if (shape.Descriptor) WriteDescriptor(built.Image, built.BiosBase);
  const Bytes drivers =
      shape.DriversVolume.empty() ? MakeEmptyVolume(0x40000, kFfs2Guid) : shape.DriversVolume;
  const std::size_t driversSpan = (drivers.size() + 0xFFF) & ~std::size_t{0xFFF};
  built.MainOffset = built.BiosBase;
  if (shape.SecondAdjacent) {
    built.SecondOffset = built.MainOffset + shape.NvramSize;
    built.DriversOffset = built.SecondOffset + shape.NvramSize;
  } else {
    built.DriversOffset = built.MainOffset + shape.NvramSize;
    built.SecondOffset = built.DriversOffset + driversSpan;
  }
  built.CodeSize = shape.Size / 8;
  built.CodeOffset = shape.Size - built.CodeSize;
  Place(built.Image, built.MainOffset, MakeVolumeImage(shape.NvramSize, NvramFileGuid));
  // Both regions carry the volume header, as a platform image build lays them down.
  Place(built.Image, built.SecondOffset, MakeVolumeImage(shape.NvramSize, NvramFileGuid));
  Place(built.Image, built.DriversOffset, drivers);
  Place(built.Image, built.CodeOffset, MakeCodeVolume(built.CodeSize));
  return built;
}

}  // namespace nvimage
