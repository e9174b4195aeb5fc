#include "host/pe/pe_relocations.h"

#include <algorithm>
#include <cstring>
#include <span>
#include <string>

#include "host/pe/pe_hex.h"

namespace host::pe {
namespace {

// A block holds the fix-ups of one 4 KiB page.
constexpr std::uint32_t kRelocationPage = 4096;

[[noreturn]] void Refuse(const std::string& why) { throw PeImageError(why); }

bool InsideOneSection(const PeImage& image, std::uint64_t start, std::uint64_t size) {
  return std::any_of(image.Sections.begin(), image.Sections.end(), [&](const PeSection& s) {
    return start >= s.VirtualAddress && start + size <= std::uint64_t{s.VirtualAddress} + s.MemorySize;
  });
}

void CheckFixup(const PeImage& image, std::uint64_t site) {
  if (!InsideOneSection(image, site, sizeof(std::uint64_t))) {
    Refuse("relocation at RVA " + Hex(site) + " does not lie inside one section of the image of " +
           Hex(image.Layout.size()) + " bytes");
  }
  // What a fix-up shifts is an address of the image itself, as linked.
  std::uint64_t value = 0;
  std::memcpy(&value, image.Layout.data() + site, sizeof(value));
  if (value < image.LinkBase || value - image.LinkBase > image.Layout.size()) {
    Refuse("relocation at RVA " + Hex(site) + " holds " + Hex(value) +
           ", not an address inside the image as linked (" + Hex(image.LinkBase) + " to " +
           Hex(image.LinkBase + image.Layout.size()) + ")");
  }
}

void CheckFixupsApart(std::vector<std::uint32_t> sites) {
  std::sort(sites.begin(), sites.end());
  for (std::size_t i = 1; i < sites.size(); ++i) {
    if (sites[i] - sites[i - 1] < sizeof(std::uint64_t)) {
      Refuse("relocations at RVA " + Hex(sites[i - 1]) + " and " + Hex(sites[i]) + " overlap");
    }
  }
}

}  // namespace

std::vector<std::uint32_t> ReadBaseRelocations(const PeImage& image, const IMAGE_DATA_DIRECTORY& directory) {
  std::vector<std::uint32_t> fixups;
  if (directory.Size == 0) return fixups;
  const std::span<const std::uint8_t> layout(image.Layout);
  const std::uint64_t tableStart = directory.VirtualAddress;
  const std::uint64_t tableEnd = tableStart + directory.Size;
  if (!InsideOneSection(image, tableStart, directory.Size)) {
    Refuse("base relocation table (RVA " + Hex(tableStart) + ", " + Hex(directory.Size) +
           " bytes) does not lie inside one section of the image of " + Hex(layout.size()) + " bytes");
  }
  std::uint64_t at = tableStart;
  while (at < tableEnd) {
    IMAGE_BASE_RELOCATION block{};
    if (tableEnd - at < sizeof(block)) {
      Refuse("relocation block at RVA " + Hex(at) + " runs past the relocation table");
    }
    std::memcpy(&block, layout.data() + at, sizeof(block));
    if (block.SizeOfBlock < sizeof(block) || block.SizeOfBlock % 2 != 0 ||
        block.SizeOfBlock > tableEnd - at) {
      Refuse("relocation block at RVA " + Hex(at) + " has size " + Hex(block.SizeOfBlock) +
             ": shorter than its header, odd, or past the relocation table");
    }
    if (block.VirtualAddress % kRelocationPage != 0) {
      Refuse("relocation block at RVA " + Hex(at) + " is for RVA " + Hex(block.VirtualAddress) +
             ", which does not start a page");
    }
    for (std::uint64_t entry = at + sizeof(block); entry < at + block.SizeOfBlock; entry += 2) {
      std::uint16_t value = 0;
      std::memcpy(&value, layout.data() + entry, sizeof(value));
      const std::uint16_t type = value >> 12;
      const std::uint64_t site = std::uint64_t{block.VirtualAddress} + (value & 0x0FFFu);
      if (type == IMAGE_REL_BASED_ABSOLUTE) continue;
      if (type != IMAGE_REL_BASED_DIR64) {
        Refuse("unsupported base relocation type " + std::to_string(type) + " at RVA " + Hex(site));
      }
      CheckFixup(image, site);
      fixups.push_back(static_cast<std::uint32_t>(site));
    }
    at += block.SizeOfBlock;
  }
  CheckFixupsApart(fixups);
  return fixups;
}

}  // namespace host::pe
