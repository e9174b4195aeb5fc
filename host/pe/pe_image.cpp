#include "host/pe/pe_image.h"

#include <algorithm>
#include <cstring>

#include "host/pe/pe_headers.h"
#include "host/pe/pe_hex.h"
#include "host/pe/pe_relocations.h"
#include "host/pe/pe_sections.h"
#include "uefi/pe_image.h"

namespace host::pe {
namespace {

[[noreturn]] void Refuse(const std::string& why) { throw PeImageError(why); }

void CheckNoImports(const IMAGE_OPTIONAL_HEADER64& optional) {
  constexpr std::size_t kImportDirectories[] = {IMAGE_DIRECTORY_ENTRY_IMPORT, IMAGE_DIRECTORY_ENTRY_BOUND_IMPORT,
                                                IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT};
  for (std::size_t index : kImportDirectories) {
    // The size alone decides: an entry with an address but size 0 counts as no import.
    if (Directory(optional, index).Size != 0) {
      Refuse("the image imports from other modules (data directory " + std::to_string(index) +
             "): a driver image must be self-contained");
    }
  }
}

void CheckEntryPoint(const IMAGE_OPTIONAL_HEADER64& optional, const std::vector<PeSection>& sections) {
  const std::uint32_t entry = optional.AddressOfEntryPoint;
  const bool inCode = std::any_of(sections.begin(), sections.end(), [entry](const PeSection& s) {
    // The lower bound is tested first so that the unsigned subtraction cannot wrap. For a section
    // at 0x1000 of 0x234 bytes, 0x1233 is the last RVA accepted.
    return s.Execute && entry >= s.VirtualAddress && entry - s.VirtualAddress < s.MemorySize;
  });
  if (!inCode) Refuse("entry point RVA " + Hex(entry) + " is not inside an executable section");
}

}  // namespace

PeImage ParsePeImage(std::span<const std::uint8_t> file) {
  const PeHeaders headers = ReadPeHeaders(file);
  const IMAGE_OPTIONAL_HEADER64& optional = headers.Optional;
  CheckNoImports(optional);

  PeImage image;
  image.LinkBase = optional.ImageBase;
  image.EntryPoint = optional.AddressOfEntryPoint;
  image.HeadersSize = optional.SizeOfHeaders;
  image.Sections = LaySections(file, headers, image.Layout);
  std::memcpy(image.Layout.data(), file.data(), optional.SizeOfHeaders);
  CheckEntryPoint(optional, image.Sections);
  const IMAGE_DATA_DIRECTORY relocations = Directory(optional, IMAGE_DIRECTORY_ENTRY_BASERELOC);
  if ((headers.File.Characteristics & IMAGE_FILE_RELOCS_STRIPPED) != 0 && relocations.Size != 0) {
    Refuse("relocations stripped, yet a base relocation table of " + Hex(relocations.Size) + " bytes");
  }
  image.Movable = relocations.Size != 0;
  image.Fixups = ReadBaseRelocations(image, relocations);
  return image;
}

}  // namespace host::pe
