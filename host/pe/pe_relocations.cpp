/*
 * Turns the base relocation table into a flat list of fix-up RVAs in one forward pass. The
 * directory's range is checked against the layout once; each block is then confined to what is
 * left of the table, so its entries can be read without further checks. The sites they name may
 * point anywhere and are checked one by one. The layout is only read here; the addresses
 * themselves stay unshifted.
 */
#include "host/pe/pe_relocations.h"

#include <cstring>
#include <string>

#include "host/pe/pe_hex.h"
#include "host/pe/pe_image.h"

namespace host::pe {

std::vector<std::uint32_t> ReadBaseRelocations(std::span<const std::uint8_t> layout,
                                               const IMAGE_DATA_DIRECTORY& directory) {
  std::vector<std::uint32_t> fixups;
  if (directory.Size == 0) return fixups;
  const std::uint64_t tableStart = directory.VirtualAddress;
  // Both fields are 32 bits wide, so the 64-bit sum cannot wrap past the check.
  const std::uint64_t tableEnd = tableStart + directory.Size;
  if (tableEnd > layout.size()) {
    throw PeImageError("base relocation table (RVA " + Hex(tableStart) + ", " + Hex(directory.Size) +
                       " bytes) lies outside the image of " + Hex(layout.size()) + " bytes");
  }
  std::uint64_t at = tableStart;
  while (at < tableEnd) {
    IMAGE_BASE_RELOCATION block{};
    if (tableEnd - at < sizeof(block)) {
      throw PeImageError("relocation block at RVA " + Hex(at) + " runs past the relocation table");
    }
    std::memcpy(&block, layout.data() + at, sizeof(block));
    // The minimum of 8 bytes also guarantees progress: a block of size zero would keep the outer
    // loop in place forever. Size 12 leaves (12 - 8) / 2 = 2 entries.
    if (block.SizeOfBlock < sizeof(block) || block.SizeOfBlock % 2 != 0 ||
        block.SizeOfBlock > tableEnd - at) {
      throw PeImageError("relocation block at RVA " + Hex(at) + " has size " + Hex(block.SizeOfBlock) +
                         ": shorter than its header, odd, or past the relocation table");
    }
    for (std::uint64_t entry = at + sizeof(block); entry < at + block.SizeOfBlock; entry += 2) {
      std::uint16_t value = 0;
      std::memcpy(&value, layout.data() + entry, sizeof(value));
      const std::uint16_t type = value >> 12;
      // Entry 0xA123 in a block at 0x2000 is type 10 (DIR64) with site 0x2123.
      const std::uint64_t site = std::uint64_t{block.VirtualAddress} + (value & 0x0FFFu);
      if (type == IMAGE_REL_BASED_ABSOLUTE) continue;
      if (type != IMAGE_REL_BASED_DIR64) {
        throw PeImageError("unsupported base relocation type " + std::to_string(type) +
                           " at RVA " + Hex(site));
      }
      // All eight bytes must fit: in an image of 0x3000 bytes the last accepted site is 0x2FF8.
      if (site + sizeof(std::uint64_t) > layout.size()) {
        throw PeImageError("relocation at RVA " + Hex(site) + " lies outside the image of " +
                           Hex(layout.size()) + " bytes");
      }
      fixups.push_back(static_cast<std::uint32_t>(site));
    }
    at += block.SizeOfBlock;
  }
  return fixups;
}

}  // namespace host::pe
