// Checks a built driver image:
//   check_pe_image IMAGE MAP ENTRY_SYMBOL
// IMAGE is the PE32+ file, MAP the linker's map of it and ENTRY_SYMBOL the
// linker name of the driver's entry function. Prints what it read (size,
// sections, relocations, entry) and exits 0; each broken rule is a line on
// stderr and exit status 1; wrong arguments or unreadable files exit 2.
#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "link_map.h"
#include "pe_image_check.h"
#include "uefi/pe_image.h"

namespace {

constexpr int kExitFaults = 1;
constexpr int kExitUsage = 2;

bool ReadFile(const char* path, std::string* bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

std::string Permissions(std::uint32_t characteristics) {
  std::string text = "---";
  if ((characteristics & IMAGE_SCN_MEM_READ) != 0) text[0] = 'r';
  if ((characteristics & IMAGE_SCN_MEM_WRITE) != 0) text[1] = 'w';
  if ((characteristics & IMAGE_SCN_MEM_EXECUTE) != 0) text[2] = 'x';
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: check_pe_image IMAGE MAP ENTRY_SYMBOL\n");
    return kExitUsage;
  }
  const std::string name = std::filesystem::path(argv[1]).filename().string();
  std::string image;
  std::string map;
  if (!ReadFile(argv[1], &image) || !ReadFile(argv[2], &map)) {
    std::fprintf(stderr, "check_pe_image: cannot read %s or %s\n", argv[1], argv[2]);
    return kExitUsage;
  }
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(image.data()),
                                            image.size());
  const auto address = pe_image_check::LinkMapSymbolAddress(map, argv[3]);
  if (!address) {
    std::fprintf(stderr, "%s: the map does not list %s\n", name.c_str(), argv[3]);
    return kExitFaults;
  }
  // The map gives the address at the preferred base; the first read tells the base.
  const std::uint64_t base = pe_image_check::CheckPeImage(bytes, 0).Facts.ImageBase;
  const auto entryFunction = static_cast<std::uint32_t>(*address - base);
  const pe_image_check::PeImageReport report = pe_image_check::CheckPeImage(bytes, entryFunction);

  for (pe_image_check::PeImageFault fault : report.Faults) {
    std::fprintf(stderr, "%s: %s\n", name.c_str(), pe_image_check::PeImageFaultText(fault));
  }
  if (!report.Faults.empty()) return kExitFaults;

  std::printf("%s: %zu bytes, x86-64 EFI boot service driver, entry 0x%" PRIX32 " (%s), "
              "%" PRIu32 " bytes of base relocations, no imports\n",
              name.c_str(), image.size(), report.Facts.EntryPoint, argv[3], report.Facts.RelocationBytes);
  for (const pe_image_check::PeSection& section : report.Facts.Sections) {
    std::printf("  %-8s %s  RVA 0x%06" PRIX32 "  %" PRIu32 " bytes\n", section.Name.c_str(),
                Permissions(section.Characteristics).c_str(), section.VirtualAddress, section.VirtualSize);
  }
  return 0;
}
