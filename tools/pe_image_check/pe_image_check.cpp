// Reads the headers with every offset and size checked against the file, then
// holds each rule against what it read.
#include "pe_image_check.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "uefi/pe_image.h"

namespace pe_image_check {

namespace {

// A copy of the T at `offset`, when the file holds all of it.
template <typename T>
std::optional<T> ReadAt(std::span<const std::uint8_t> image, std::uint64_t offset) {
  // The offset is compared first so that the subtraction cannot wrap. In a 100-byte file a 20-byte
  // T fits at offset 80, while offset 81 leaves 19 bytes and fails.
  if (offset > image.size() || image.size() - offset < sizeof(T)) return std::nullopt;
  T value;
  // Copied rather than cast, because a file offset need not be aligned for T.
  std::memcpy(&value, image.data() + offset, sizeof(T));
  return value;
}

struct Headers {
  IMAGE_FILE_HEADER File{};
  IMAGE_OPTIONAL_HEADER64 Optional{};  // directories past NumberOfRvaAndSizes stay zero
  std::vector<IMAGE_SECTION_HEADER> Sections;
};

// Follows the chain DOS header, NT signature, file header, optional header, section table, each
// located from the one before. Any break gives nullopt, so the rules below only run on headers
// that were read completely.
std::optional<Headers> ReadHeaders(std::span<const std::uint8_t> image) {
  const auto dos = ReadAt<IMAGE_DOS_HEADER>(image, 0);
  if (!dos || dos->e_magic != IMAGE_DOS_SIGNATURE) return std::nullopt;
  // Held in 64 bits so that adding header offsets does not wrap at 32 bits.
  const std::uint64_t nt = dos->e_lfanew;
  const auto signature = ReadAt<UINT32>(image, nt);
  const auto file = ReadAt<IMAGE_FILE_HEADER>(image, nt + sizeof(UINT32));
  if (!signature || *signature != IMAGE_NT_SIGNATURE || !file) return std::nullopt;

  Headers headers;
  headers.File = *file;
  const std::uint64_t optional = nt + offsetof(IMAGE_NT_HEADERS64, OptionalHeader);
  const std::size_t fixedPart = offsetof(IMAGE_OPTIONAL_HEADER64, DataDirectory);
  // The lower bound makes sure Magic and NumberOfRvaAndSizes really come from the file. The size
  // is compared with the file before it is subtracted from the file's length, which keeps that
  // subtraction from wrapping.
  if (file->SizeOfOptionalHeader < fixedPart || file->SizeOfOptionalHeader > image.size() ||
      optional > image.size() - file->SizeOfOptionalHeader) {
    return std::nullopt;
  }
  // The declared size may exceed the structure, so the copy is capped at what `Optional` can hold;
  // a shorter header leaves the tail zero.
  std::memcpy(&headers.Optional, image.data() + optional,
              std::min<std::size_t>(file->SizeOfOptionalHeader, sizeof(IMAGE_OPTIONAL_HEADER64)));
  const UINT32 directories = headers.Optional.NumberOfRvaAndSizes;
  // The count is bounded before it is multiplied, and the declared directories must fit the
  // declared header: 16 entries of 8 bytes after the 112-byte fixed part need a
  // SizeOfOptionalHeader of at least 240.
  if (headers.Optional.Magic != IMAGE_NT_OPTIONAL_HDR64_MAGIC ||
      directories > IMAGE_NUMBEROF_DIRECTORY_ENTRIES ||
      fixedPart + directories * sizeof(IMAGE_DATA_DIRECTORY) > file->SizeOfOptionalHeader) {
    return std::nullopt;
  }
  // The copy above may have brought in header bytes past the declared count; clearing them stops
  // later rules from taking them for directories.
  for (UINT32 i = directories; i < IMAGE_NUMBEROF_DIRECTORY_ENTRIES; ++i) {
    headers.Optional.DataDirectory[i] = {};
  }

  // The section table starts where the declared optional header ends, which need not be
  // sizeof(IMAGE_OPTIONAL_HEADER64) further on.
  const std::uint64_t table = optional + file->SizeOfOptionalHeader;
  for (UINT16 i = 0; i < file->NumberOfSections; ++i) {
    const auto section = ReadAt<IMAGE_SECTION_HEADER>(image, table + i * sizeof(IMAGE_SECTION_HEADER));
    if (!section) return std::nullopt;
    // A section without raw data, such as zero-initialised data, is exempt because its file
    // pointer has no meaning. The sum is made in 64 bits so that two large 32-bit fields cannot
    // wrap into range.
    if (section->SizeOfRawData != 0 &&
        std::uint64_t{section->PointerToRawData} + section->SizeOfRawData > image.size()) {
      return std::nullopt;
    }
    headers.Sections.push_back(*section);
  }
  return headers;
}

// The file bytes of RVA range [rva, rva + size), when one section holds them.
std::optional<std::span<const std::uint8_t>> FileBytesOf(std::span<const std::uint8_t> image,
                                                         const Headers& headers, std::uint32_t rva,
                                                         std::uint32_t size) {
  for (const IMAGE_SECTION_HEADER& section : headers.Sections) {
    // Past VirtualSize lies file padding, and past SizeOfRawData lies memory that has no file
    // bytes, so only the smaller extent counts.
    const std::uint64_t held = std::min(section.VirtualSize, section.SizeOfRawData);
    if (rva >= section.VirtualAddress &&
        std::uint64_t{rva} + size <= section.VirtualAddress + held) {
      // With VirtualAddress 0x1000, VirtualSize 0x180, SizeOfRawData 0x200 and PointerToRawData
      // 0x400, RVA 0x1100 with size 0x80 ends exactly at 0x1180 and maps to file offset 0x500.
      // ReadHeaders has already bounded the raw data by the file.
      return image.subspan(section.PointerToRawData + (rva - section.VirtualAddress), size);
    }
  }
  return std::nullopt;
}

// A directory counts as present when either its address or its size is non-zero, so a half-filled
// entry is reported too.
bool HasImports(const Headers& headers) {
  constexpr UINT32 kImportDirectories[] = {IMAGE_DIRECTORY_ENTRY_IMPORT, IMAGE_DIRECTORY_ENTRY_BOUND_IMPORT,
                                           IMAGE_DIRECTORY_ENTRY_IAT, IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT};
  return std::any_of(std::begin(kImportDirectories), std::end(kImportDirectories), [&](UINT32 index) {
    const IMAGE_DATA_DIRECTORY& directory = headers.Optional.DataDirectory[index];
    return directory.VirtualAddress != 0 || directory.Size != 0;
  });
}

// Blocks of at least their own header and whole entries, that fill the
// directory exactly.
bool HasBaseRelocations(std::span<const std::uint8_t> image, const Headers& headers) {
  if ((headers.File.Characteristics & IMAGE_FILE_RELOCS_STRIPPED) != 0) return false;
  const IMAGE_DATA_DIRECTORY& directory = headers.Optional.DataDirectory[IMAGE_DIRECTORY_ENTRY_BASERELOC];
  // An empty directory fails here: at least one block header is required, even for an image that
  // has nothing to relocate.
  if (directory.Size < sizeof(IMAGE_BASE_RELOCATION)) return false;
  const auto bytes = FileBytesOf(image, headers, directory.VirtualAddress, directory.Size);
  if (!bytes) return false;
  std::size_t at = 0;
  while (at < bytes->size()) {
    const auto block = ReadAt<IMAGE_BASE_RELOCATION>(*bytes, at);
    // The minimum block size also guarantees progress, since a SizeOfBlock of 0 would keep `at` in
    // place forever. In a 24-byte directory two blocks of 12 end exactly at 24 and pass; a first
    // block of 20 leaves 4 bytes, too few for another header, and fails.
    if (!block || block->SizeOfBlock < sizeof(IMAGE_BASE_RELOCATION) || block->SizeOfBlock % 2 != 0 ||
        block->SizeOfBlock > bytes->size() - at) {
      return false;
    }
    at += block->SizeOfBlock;
  }
  return true;
}

bool Writable(const IMAGE_SECTION_HEADER& section) {
  return (section.Characteristics & IMAGE_SCN_MEM_WRITE) != 0;
}
bool Executable(const IMAGE_SECTION_HEADER& section) {
  return (section.Characteristics & IMAGE_SCN_MEM_EXECUTE) != 0;
}

// Matching the expected RVA is not enough: the address must also lie inside an executable section.
bool EntersAt(const Headers& headers, std::uint32_t entryFunction) {
  const UINT32 entry = headers.Optional.AddressOfEntryPoint;
  if (entry != entryFunction) return false;
  return std::any_of(headers.Sections.begin(), headers.Sections.end(), [&](const IMAGE_SECTION_HEADER& s) {
    // The subtraction follows the lower-bound test, so it cannot wrap; the first byte past
    // VirtualSize is already outside.
    return Executable(s) && entry >= s.VirtualAddress && entry - s.VirtualAddress < s.VirtualSize;
  });
}

PeImageFacts FactsOf(const Headers& headers, std::uint32_t relocationBytes) {
  PeImageFacts facts;
  facts.Machine = headers.File.Machine;
  facts.Subsystem = headers.Optional.Subsystem;
  facts.ImageBase = headers.Optional.ImageBase;
  facts.EntryPoint = headers.Optional.AddressOfEntryPoint;
  facts.RelocationBytes = relocationBytes;
  for (const IMAGE_SECTION_HEADER& section : headers.Sections) {
    const char* name = reinterpret_cast<const char*>(section.Name);
    // A name that fills all 8 bytes has no terminating NUL, so the length is limited to the field.
    facts.Sections.push_back({std::string(name, strnlen(name, IMAGE_SIZEOF_SHORT_NAME)),
                              section.VirtualAddress, section.VirtualSize, section.Characteristics});
  }
  return facts;
}

}  // namespace

// Gathers the facts before judging them, so a report with faults still carries what was read. Only
// a malformed image leaves the facts at their defaults, with ImageBase 0.
PeImageReport CheckPeImage(std::span<const std::uint8_t> image, std::uint32_t entryFunction) {
  PeImageReport report;
  const std::optional<Headers> headers = ReadHeaders(image);
  if (!headers) {
    report.Faults.push_back(PeImageFault::Malformed);
    return report;
  }
  // Used twice: it decides the NoBaseRelocations rule and whether the directory size is reported,
  // so unusable relocations show as 0 bytes.
  const bool relocated = HasBaseRelocations(image, *headers);
  report.Facts = FactsOf(
      *headers, relocated ? headers->Optional.DataDirectory[IMAGE_DIRECTORY_ENTRY_BASERELOC].Size : 0);

  const bool writableCode = std::any_of(headers->Sections.begin(), headers->Sections.end(),
                                        [](const IMAGE_SECTION_HEADER& s) { return Writable(s) && Executable(s); });
  // Each rule pairs "is broken" with its fault. The rows follow the order of PeImageFault, which
  // the report promises for its list; a new rule belongs at the matching place. One broken rule
  // does not hide the others.
  const std::pair<bool, PeImageFault> rules[] = {
      {HasImports(*headers), PeImageFault::Imports},
      {!relocated, PeImageFault::NoBaseRelocations},
      {headers->File.Machine != IMAGE_FILE_MACHINE_AMD64, PeImageFault::WrongMachine},
      {headers->Optional.Subsystem != IMAGE_SUBSYSTEM_EFI_BOOT_SERVICE_DRIVER, PeImageFault::WrongSubsystem},
      {writableCode, PeImageFault::WritableExecutableSection},
      {!EntersAt(*headers, entryFunction), PeImageFault::WrongEntryPoint},
  };
  for (const auto& [broken, fault] : rules) {
    if (broken) report.Faults.push_back(fault);
  }
  return report;
}

const char* PeImageFaultText(PeImageFault fault) {
  switch (fault) {
    case PeImageFault::Malformed: return "not a well-formed PE32+ image";
    case PeImageFault::Imports: return "imports from other images";
    case PeImageFault::NoBaseRelocations: return "has no usable base relocations";
    case PeImageFault::WrongMachine: return "is not built for x86-64";
    case PeImageFault::WrongSubsystem: return "is not an EFI boot service driver (subsystem 11)";
    case PeImageFault::WritableExecutableSection: return "has a section both writable and executable";
    case PeImageFault::WrongEntryPoint: return "does not enter at the driver's entry function";
  }
  // Reached only by a value that is none of the enumerators; without a default label, compilers
  // can warn when a new fault has no text.
  return "unknown fault";
}

}  // namespace pe_image_check
