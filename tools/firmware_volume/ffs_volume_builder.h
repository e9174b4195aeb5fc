// Lays FFS files down as a firmware volume of the firmware file system
// (revision 2), as a platform's image build merges it: erase polarity 1,
// every checksum filled in.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "uefi/efi_guid.h"

namespace firmware_volume {

using Bytes = std::vector<std::uint8_t>;

struct FfsSection {
  std::uint8_t Type = 0;
  Bytes Data;  // what follows the section header
};

struct FfsFile {
  EFI_GUID Name{};
  std::uint8_t Type = 0;
  std::vector<FfsSection> Sections;
};

// The attributes the volume is made with: readable and memory-mapped, erase
// polarity 1, sticky writes, aligned on 8 bytes (the alignment of its files).
std::uint32_t VolumeAttributes();

// A volume of whole `blockSize` blocks (a power of two, at least 8) holding
// `files` in order, each on an 8-byte boundary with its sections on 4-byte
// boundaries and the gaps erased (0xFF); the rest of the last block is free
// space. Each file's header and data checksums hold, and its State is "data
// valid". Instead a one-line message when a file or section would need more
// than the 24-bit size field holds or two files share a name.
[[nodiscard]] std::variant<Bytes, std::string> BuildFfsVolume(const std::vector<FfsFile>& files,
                                                              std::uint32_t blockSize);

}  // namespace firmware_volume
