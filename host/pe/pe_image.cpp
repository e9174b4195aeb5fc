/*
 * Turns the bytes of a PE32+ UEFI driver file into a PeImage, refusing with a PeImageError the
 * input that its checks reject. ParsePeImage reads and checks the headers, builds a zeroed layout
 * of the full image size, copies the headers and sections to their RVAs, checks the entry point
 * and collects the fix-up sites. The order matters: later steps divide by the alignment and copy
 * by sizes that earlier checks have bounded. The sites are only gathered here, since the load
 * address is known first when the image is mapped.
 */
#include "host/pe/pe_image.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "uefi/pe_image.h"
#include "host/pe/pe_hex.h"
#include "host/pe/pe_relocations.h"

namespace host::pe {
namespace {

constexpr std::uint32_t kPageSize = 4096;
// Far beyond any driver; keeps a forged SizeOfImage from asking for gigabytes.
constexpr std::uint32_t kMaxImageSize = 256u << 20;
// The format's own limit on the section count.
constexpr std::uint16_t kMaxSections = 96;
// The optional header up to its data directories.
constexpr std::size_t kOptionalHeader64FixedSize = offsetof(IMAGE_OPTIONAL_HEADER64, DataDirectory);

[[noreturn]] void Refuse(const std::string& why) { throw PeImageError(why); }

// Copies a header out of the file after checking that all of it is there.
template <typename T>
T ReadHeader(std::span<const std::uint8_t> file, std::uint64_t offset, std::size_t size,
             const char* what) {
  // The offset is tested first so that the subtraction cannot wrap, and offset + size is never
  // formed. In a 100-byte file, 64 bytes at offset 96 are refused because only 4 remain.
  if (offset > file.size() || file.size() - offset < size) {
    Refuse(std::string("truncated: the ") + what + " (" + std::to_string(size) +
           " bytes at file offset " + Hex(offset) + ") runs past the end of the " +
           std::to_string(file.size()) + "-byte file");
  }
  T header{};
  // `size` may differ from sizeof(T). A shorter header leaves the remaining fields zero and a
  // longer one is cut off: an optional header of 128 bytes fills the 112 fixed bytes and two data
  // directories.
  std::memcpy(&header, file.data() + offset, std::min(size, sizeof(T)));
  return header;
}

bool IsEfiSubsystem(std::uint16_t subsystem) {
  return subsystem == IMAGE_SUBSYSTEM_EFI_APPLICATION || subsystem == IMAGE_SUBSYSTEM_EFI_BOOT_SERVICE_DRIVER ||
         subsystem == IMAGE_SUBSYSTEM_EFI_RUNTIME_DRIVER;
}

std::string SectionName(const IMAGE_SECTION_HEADER& header) {
  const auto* name = reinterpret_cast<const char*>(header.Name);
  // A name that uses all eight bytes has no terminator, so the length is capped at the field.
  return std::string(name, strnlen(name, sizeof(header.Name)));
}

struct Headers {
  IMAGE_FILE_HEADER File;
  IMAGE_OPTIONAL_HEADER64 Optional;
  std::uint64_t SectionTable;  // file offset
};

Headers ReadHeaders(std::span<const std::uint8_t> file) {
  const auto dos = ReadHeader<IMAGE_DOS_HEADER>(file, 0, sizeof(IMAGE_DOS_HEADER), "MS-DOS header");
  if (dos.e_magic != IMAGE_DOS_SIGNATURE) Refuse("not a PE image: no MZ signature");
  // Held in 64 bits so that the additions below cannot wrap, even for an e_lfanew of 0xFFFFFFFF.
  const std::uint64_t peOffset = dos.e_lfanew;
  const auto signature = ReadHeader<std::uint32_t>(file, peOffset, 4, "PE signature");
  if (signature != IMAGE_NT_SIGNATURE) Refuse("not a PE image: no PE signature at " + Hex(peOffset));
  Headers headers{};
  headers.File = ReadHeader<IMAGE_FILE_HEADER>(file, peOffset + 4, sizeof(IMAGE_FILE_HEADER), "COFF file header");
  const IMAGE_FILE_HEADER& coff = headers.File;
  if (coff.Machine != IMAGE_FILE_MACHINE_AMD64) Refuse("machine " + Hex(coff.Machine) + " is not x86-64");
  if ((coff.Characteristics & IMAGE_FILE_EXECUTABLE_IMAGE) == 0) Refuse("an object file, not an image");
  if ((coff.Characteristics & IMAGE_FILE_RELOCS_STRIPPED) != 0) {
    Refuse("relocations stripped: the image can run only at its link address");
  }
  // From here on, every fixed field of the optional header comes from the file and not from
  // ReadHeader's zero fill.
  if (coff.SizeOfOptionalHeader < kOptionalHeader64FixedSize) {
    Refuse("optional header of " + std::to_string(coff.SizeOfOptionalHeader) +
           " bytes is too small for PE32+");
  }
  const std::uint64_t optionalOffset = peOffset + 4 + sizeof(IMAGE_FILE_HEADER);
  headers.Optional = ReadHeader<IMAGE_OPTIONAL_HEADER64>(file, optionalOffset, coff.SizeOfOptionalHeader,
                                                  "optional header");
  // The table follows the optional header at the size the file states, not at the size of the
  // struct. With the signature at 0x80 and a 240-byte optional header it starts at 0x80 + 4 + 20 +
  // 240 = 0x188.
  headers.SectionTable = optionalOffset + coff.SizeOfOptionalHeader;
  return headers;
}

void CheckOptionalHeader(const IMAGE_FILE_HEADER& coff, const IMAGE_OPTIONAL_HEADER64& optional) {
  if (optional.Magic != IMAGE_NT_OPTIONAL_HDR64_MAGIC) Refuse("optional header magic " + Hex(optional.Magic) + " is not PE32+");
  if (!IsEfiSubsystem(optional.Subsystem)) {
    Refuse("subsystem " + std::to_string(optional.Subsystem) + " is not a UEFI image");
  }
  // Sixteen directories need 112 + 16 * 8 = 240 bytes. The cap on the count also keeps the index
  // in Directory inside the array.
  if (optional.NumberOfRvaAndSizes > IMAGE_NUMBEROF_DIRECTORY_ENTRIES ||
      kOptionalHeader64FixedSize + optional.NumberOfRvaAndSizes * sizeof(IMAGE_DATA_DIRECTORY) >
          coff.SizeOfOptionalHeader) {
    Refuse(std::to_string(optional.NumberOfRvaAndSizes) +
           " data directories do not fit the optional header");
  }
  // Each section gets page protections of its own.
  if (optional.SectionAlignment == 0 || optional.SectionAlignment % kPageSize != 0) {
    Refuse("section alignment " + Hex(optional.SectionAlignment) + " is not a multiple of the page size");
  }
  // The modulo relies on the alignment check above having ruled out zero. With an alignment of
  // 0x1000, a size of 0x5800 is refused and 0x6000 passes.
  if (optional.SizeOfImage == 0 || optional.SizeOfImage % optional.SectionAlignment != 0 ||
      optional.SizeOfImage > kMaxImageSize) {
    Refuse("image size " + Hex(optional.SizeOfImage) + " is not a whole number of sections up to " +
           Hex(kMaxImageSize));
  }
  if (coff.NumberOfSections == 0 || coff.NumberOfSections > kMaxSections) {
    Refuse(std::to_string(coff.NumberOfSections) + " sections");
  }
}

IMAGE_DATA_DIRECTORY Directory(const IMAGE_OPTIONAL_HEADER64& optional, std::size_t index) {
  // A directory beyond the stated count reads as address 0 and size 0, so callers can treat it
  // like an empty one.
  if (index >= optional.NumberOfRvaAndSizes) return {};
  return optional.DataDirectory[index];
}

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

std::uint64_t AlignUp(std::uint64_t value, std::uint64_t align) {
  // Division makes this work for any non-zero alignment, not just powers of two: 0x2234 with
  // 0x1000 gives 0x3000.
  return (value + align - 1) / align * align;
}

// Reads the section table and places each section, in address order after
// the headers and within the image, copying its file bytes into `layout`.
std::vector<PeSection> LaySections(std::span<const std::uint8_t> file, const Headers& headers,
                                   std::vector<std::uint8_t>& layout) {
  const IMAGE_OPTIONAL_HEADER64& optional = headers.Optional;
  std::vector<PeSection> sections;
  // `next` is the lowest RVA the coming section may use. Headers of 0x400 bytes with an alignment
  // of 0x1000 put the first section at 0x1000 or above.
  std::uint64_t next = AlignUp(optional.SizeOfHeaders, optional.SectionAlignment);
  for (std::uint16_t i = 0; i < headers.File.NumberOfSections; ++i) {
    const auto header = ReadHeader<IMAGE_SECTION_HEADER>(file, headers.SectionTable + i * sizeof(IMAGE_SECTION_HEADER),
                                                  sizeof(IMAGE_SECTION_HEADER), "section table");
    PeSection section;
    section.Name = SectionName(header);
    section.VirtualAddress = header.VirtualAddress;
    // A header that leaves VirtualSize at 0 is taken to occupy as much memory as it has file
    // bytes.
    section.MemorySize = header.VirtualSize != 0 ? header.VirtualSize : header.SizeOfRawData;
    section.Execute = (header.Characteristics & IMAGE_SCN_MEM_EXECUTE) != 0;
    section.Write = (header.Characteristics & IMAGE_SCN_MEM_WRITE) != 0;
    const std::string label = "section " + std::to_string(i) + " '" + section.Name + "'";
    // A section gets one page protection, and the mapping lets execute win over write, so a
    // section asking for both could not be written.
    if (section.Execute && section.Write) Refuse(label + " is both writable and executable");
    if (header.VirtualAddress % optional.SectionAlignment != 0 || header.VirtualAddress < next) {
      Refuse(label + " at RVA " + Hex(header.VirtualAddress) +
             " is misaligned or overlaps the headers or the section before it");
    }
    // The sum needs 64 bits: RVA 0xFFFFF000 plus 0x2000 would wrap to 0x1000 and pass the check
    // below.
    const std::uint64_t end = std::uint64_t{header.VirtualAddress} + section.MemorySize;
    if (end > optional.SizeOfImage) {
      Refuse(label + " (RVA " + Hex(header.VirtualAddress) + ", " + Hex(section.MemorySize) +
             " bytes) lies outside the image of " + Hex(optional.SizeOfImage) + " bytes");
    }
    const bool bssOnly = (header.Characteristics & IMAGE_SCN_CNT_UNINITIALIZED_DATA) != 0 &&
                         header.PointerToRawData == 0;
    // File data can be padded beyond the memory size, so it is clipped: 0x1400 raw bytes for
    // 0x1234 in memory copy 0x1234. With 0x3000 in memory all 0x1400 are copied and the rest stays
    // zero from the layout.
    const std::uint32_t raw = bssOnly ? 0 : std::min(header.SizeOfRawData, section.MemorySize);
    if (raw != 0 && (header.PointerToRawData > file.size() ||
                     file.size() - header.PointerToRawData < raw)) {
      Refuse(label + ": its " + Hex(raw) + " bytes at file offset " + Hex(header.PointerToRawData) +
             " lie outside the file");
    }
    if (raw != 0) {
      std::memcpy(layout.data() + header.VirtualAddress, file.data() + header.PointerToRawData, raw);
    }
    // A section at 0x1000 with 0x1234 bytes ends at 0x2234, so the one after it may start at
    // 0x3000 at the earliest. Table order must therefore be address order.
    next = AlignUp(end, optional.SectionAlignment);
    sections.push_back(std::move(section));
  }
  return sections;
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
  const Headers headers = ReadHeaders(file);
  const IMAGE_OPTIONAL_HEADER64& optional = headers.Optional;
  CheckOptionalHeader(headers.File, optional);
  const std::uint64_t tableEnd =
      headers.SectionTable + std::uint64_t{headers.File.NumberOfSections} * sizeof(IMAGE_SECTION_HEADER);
  // This has to precede the header copy below, which reads SizeOfHeaders bytes from the file and
  // writes as many to the layout without a further check.
  if (optional.SizeOfHeaders > file.size() || optional.SizeOfHeaders > optional.SizeOfImage ||
      tableEnd > optional.SizeOfHeaders) {
    Refuse("headers of " + Hex(optional.SizeOfHeaders) + " bytes do not hold the section table (up to " +
           Hex(tableEnd) + ") or lie outside the file or the image");
  }
  CheckNoImports(optional);

  PeImage image;
  image.LinkBase = optional.ImageBase;
  image.EntryPoint = optional.AddressOfEntryPoint;
  image.HeadersSize = optional.SizeOfHeaders;
  // The zero fill supplies the uninitialised data of the sections and the gaps between them, as
  // the later copies write file bytes only.
  image.Layout.assign(optional.SizeOfImage, 0);
  std::memcpy(image.Layout.data(), file.data(), optional.SizeOfHeaders);
  image.Sections = LaySections(file, headers, image.Layout);
  CheckEntryPoint(optional, image.Sections);
  // The directory gives an RVA, so the table is looked up in the layout and can be read only once
  // the sections are in place.
  image.Fixups = ReadBaseRelocations(image.Layout, Directory(optional, IMAGE_DIRECTORY_ENTRY_BASERELOC));
  return image;
}

}  // namespace host::pe
