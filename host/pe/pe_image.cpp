#include "host/pe/pe_image.h"

#include <algorithm>
#include <cstring>

#include "host/pe/pe_format.h"
#include "host/pe/pe_hex.h"
#include "host/pe/pe_relocations.h"

namespace host::pe {
namespace {

constexpr std::uint32_t kPageSize = 4096;
// Far beyond any driver; keeps a forged SizeOfImage from asking for gigabytes.
constexpr std::uint32_t kMaxImageSize = 256u << 20;
// The format's own limit on the section count.
constexpr std::uint16_t kMaxSections = 96;

[[noreturn]] void Refuse(const std::string& why) { throw PeImageError(why); }

// Copies a header out of the file after checking that all of it is there.
template <typename T>
T ReadHeader(std::span<const std::uint8_t> file, std::uint64_t offset, std::size_t size,
             const char* what) {
  if (offset > file.size() || file.size() - offset < size) {
    Refuse(std::string("truncated: the ") + what + " (" + std::to_string(size) +
           " bytes at file offset " + Hex(offset) + ") runs past the end of the " +
           std::to_string(file.size()) + "-byte file");
  }
  T header{};
  std::memcpy(&header, file.data() + offset, std::min(size, sizeof(T)));
  return header;
}

bool IsEfiSubsystem(std::uint16_t subsystem) {
  return subsystem == kSubsystemEfiApplication || subsystem == kSubsystemEfiBootServiceDriver ||
         subsystem == kSubsystemEfiRuntimeDriver;
}

std::string SectionName(const SectionHeader& header) {
  return std::string(header.Name, strnlen(header.Name, sizeof(header.Name)));
}

struct Headers {
  FileHeader File;
  OptionalHeader64 Optional;
  std::uint64_t SectionTable;  // file offset
};

Headers ReadHeaders(std::span<const std::uint8_t> file) {
  const auto dos = ReadHeader<DosHeader>(file, 0, sizeof(DosHeader), "MS-DOS header");
  if (dos.Magic != kDosMagic) Refuse("not a PE image: no MZ signature");
  const std::uint64_t peOffset = dos.NewHeaderOffset;
  const auto signature = ReadHeader<std::uint32_t>(file, peOffset, 4, "PE signature");
  if (signature != kPeSignature) Refuse("not a PE image: no PE signature at " + Hex(peOffset));
  Headers headers{};
  headers.File = ReadHeader<FileHeader>(file, peOffset + 4, sizeof(FileHeader), "COFF file header");
  const FileHeader& coff = headers.File;
  if (coff.Machine != kMachineAmd64) Refuse("machine " + Hex(coff.Machine) + " is not x86-64");
  if ((coff.Characteristics & kFileExecutableImage) == 0) Refuse("an object file, not an image");
  if ((coff.Characteristics & kFileRelocsStripped) != 0) {
    Refuse("relocations stripped: the image can run only at its link address");
  }
  if (coff.SizeOfOptionalHeader < kOptionalHeader64FixedSize) {
    Refuse("optional header of " + std::to_string(coff.SizeOfOptionalHeader) +
           " bytes is too small for PE32+");
  }
  const std::uint64_t optionalOffset = peOffset + 4 + sizeof(FileHeader);
  headers.Optional = ReadHeader<OptionalHeader64>(file, optionalOffset, coff.SizeOfOptionalHeader,
                                                  "optional header");
  headers.SectionTable = optionalOffset + coff.SizeOfOptionalHeader;
  return headers;
}

void CheckOptionalHeader(const FileHeader& coff, const OptionalHeader64& optional) {
  if (optional.Magic != kPe32PlusMagic) Refuse("optional header magic " + Hex(optional.Magic) + " is not PE32+");
  if (!IsEfiSubsystem(optional.Subsystem)) {
    Refuse("subsystem " + std::to_string(optional.Subsystem) + " is not a UEFI image");
  }
  if (optional.NumberOfRvaAndSizes > kMaxDataDirectories ||
      kOptionalHeader64FixedSize + optional.NumberOfRvaAndSizes * sizeof(DataDirectory) >
          coff.SizeOfOptionalHeader) {
    Refuse(std::to_string(optional.NumberOfRvaAndSizes) +
           " data directories do not fit the optional header");
  }
  // Each section gets page protections of its own.
  if (optional.SectionAlignment == 0 || optional.SectionAlignment % kPageSize != 0) {
    Refuse("section alignment " + Hex(optional.SectionAlignment) + " is not a multiple of the page size");
  }
  if (optional.SizeOfImage == 0 || optional.SizeOfImage % optional.SectionAlignment != 0 ||
      optional.SizeOfImage > kMaxImageSize) {
    Refuse("image size " + Hex(optional.SizeOfImage) + " is not a whole number of sections up to " +
           Hex(kMaxImageSize));
  }
  if (coff.NumberOfSections == 0 || coff.NumberOfSections > kMaxSections) {
    Refuse(std::to_string(coff.NumberOfSections) + " sections");
  }
}

DataDirectory Directory(const OptionalHeader64& optional, std::size_t index) {
  if (index >= optional.NumberOfRvaAndSizes) return {};
  return optional.DataDirectories[index];
}

void CheckNoImports(const OptionalHeader64& optional) {
  constexpr std::size_t kImportDirectories[] = {kDirectoryImport, kDirectoryBoundImport,
                                                kDirectoryDelayImport};
  for (std::size_t index : kImportDirectories) {
    if (Directory(optional, index).Size != 0) {
      Refuse("the image imports from other modules (data directory " + std::to_string(index) +
             "): a driver image must be self-contained");
    }
  }
}

std::uint64_t AlignUp(std::uint64_t value, std::uint64_t align) {
  return (value + align - 1) / align * align;
}

// Reads the section table and places each section, in address order after
// the headers and within the image, copying its file bytes into `layout`.
std::vector<PeSection> LaySections(std::span<const std::uint8_t> file, const Headers& headers,
                                   std::vector<std::uint8_t>& layout) {
  const OptionalHeader64& optional = headers.Optional;
  std::vector<PeSection> sections;
  std::uint64_t next = AlignUp(optional.SizeOfHeaders, optional.SectionAlignment);
  for (std::uint16_t i = 0; i < headers.File.NumberOfSections; ++i) {
    const auto header = ReadHeader<SectionHeader>(file, headers.SectionTable + i * sizeof(SectionHeader),
                                                  sizeof(SectionHeader), "section table");
    PeSection section;
    section.Name = SectionName(header);
    section.VirtualAddress = header.VirtualAddress;
    section.MemorySize = header.VirtualSize != 0 ? header.VirtualSize : header.SizeOfRawData;
    section.Execute = (header.Characteristics & kSectionMemExecute) != 0;
    section.Write = (header.Characteristics & kSectionMemWrite) != 0;
    const std::string label = "section " + std::to_string(i) + " '" + section.Name + "'";
    if (section.Execute && section.Write) Refuse(label + " is both writable and executable");
    if (header.VirtualAddress % optional.SectionAlignment != 0 || header.VirtualAddress < next) {
      Refuse(label + " at RVA " + Hex(header.VirtualAddress) +
             " is misaligned or overlaps the headers or the section before it");
    }
    const std::uint64_t end = std::uint64_t{header.VirtualAddress} + section.MemorySize;
    if (end > optional.SizeOfImage) {
      Refuse(label + " (RVA " + Hex(header.VirtualAddress) + ", " + Hex(section.MemorySize) +
             " bytes) lies outside the image of " + Hex(optional.SizeOfImage) + " bytes");
    }
    const bool bssOnly = (header.Characteristics & kSectionUninitializedData) != 0 &&
                         header.PointerToRawData == 0;
    const std::uint32_t raw = bssOnly ? 0 : std::min(header.SizeOfRawData, section.MemorySize);
    if (raw != 0 && (header.PointerToRawData > file.size() ||
                     file.size() - header.PointerToRawData < raw)) {
      Refuse(label + ": its " + Hex(raw) + " bytes at file offset " + Hex(header.PointerToRawData) +
             " lie outside the file");
    }
    if (raw != 0) {
      std::memcpy(layout.data() + header.VirtualAddress, file.data() + header.PointerToRawData, raw);
    }
    next = AlignUp(end, optional.SectionAlignment);
    sections.push_back(std::move(section));
  }
  return sections;
}

void CheckEntryPoint(const OptionalHeader64& optional, const std::vector<PeSection>& sections) {
  const std::uint32_t entry = optional.AddressOfEntryPoint;
  const bool inCode = std::any_of(sections.begin(), sections.end(), [entry](const PeSection& s) {
    return s.Execute && entry >= s.VirtualAddress && entry - s.VirtualAddress < s.MemorySize;
  });
  if (!inCode) Refuse("entry point RVA " + Hex(entry) + " is not inside an executable section");
}

}  // namespace

PeImage ParsePeImage(std::span<const std::uint8_t> file) {
  const Headers headers = ReadHeaders(file);
  const OptionalHeader64& optional = headers.Optional;
  CheckOptionalHeader(headers.File, optional);
  const std::uint64_t tableEnd =
      headers.SectionTable + std::uint64_t{headers.File.NumberOfSections} * sizeof(SectionHeader);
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
  image.Layout.assign(optional.SizeOfImage, 0);
  std::memcpy(image.Layout.data(), file.data(), optional.SizeOfHeaders);
  image.Sections = LaySections(file, headers, image.Layout);
  CheckEntryPoint(optional, image.Sections);
  image.Fixups = ReadBaseRelocations(image.Layout, Directory(optional, kDirectoryBaseRelocation));
  return image;
}

}  // namespace host::pe
