#include "host/pe/pe_headers.h"

namespace host::pe {
namespace {

constexpr std::uint32_t kPageSize = 4096;
// Far beyond any driver; keeps a forged SizeOfImage from asking for gigabytes.
constexpr std::uint32_t kMaxImageSize = 256u << 20;
// The format's own limit on the section count.
constexpr std::uint16_t kMaxSections = 96;
// The largest file alignment the format allows.
constexpr std::uint32_t kMaxFileAlignment = 64u << 10;
// ImageBase is a multiple of 64 KiB.
constexpr std::uint64_t kImageBaseAlignment = 64u << 10;
// The optional header up to its data directories.
constexpr std::size_t kOptionalHeader64FixedSize = offsetof(IMAGE_OPTIONAL_HEADER64, DataDirectory);

[[noreturn]] void Refuse(const std::string& why) { throw PeImageError(why); }

bool IsPowerOfTwo(std::uint64_t value) { return value != 0 && (value & (value - 1)) == 0; }

bool IsEfiSubsystem(std::uint16_t subsystem) {
  return subsystem == IMAGE_SUBSYSTEM_EFI_APPLICATION || subsystem == IMAGE_SUBSYSTEM_EFI_BOOT_SERVICE_DRIVER ||
         subsystem == IMAGE_SUBSYSTEM_EFI_RUNTIME_DRIVER;
}

void CheckKind(const PeHeaders& headers) {
  const IMAGE_OPTIONAL_HEADER64& optional = headers.Optional;
  if (optional.Magic != IMAGE_NT_OPTIONAL_HDR64_MAGIC) Refuse("optional header magic " + Hex(optional.Magic) + " is not PE32+");
  if (!IsEfiSubsystem(optional.Subsystem)) {
    Refuse("subsystem " + std::to_string(optional.Subsystem) + " is not a UEFI image");
  }
}

void CheckDirectoryCount(const PeHeaders& headers) {
  const std::uint32_t count = headers.Optional.NumberOfRvaAndSizes;
  if (count > IMAGE_NUMBEROF_DIRECTORY_ENTRIES ||
      kOptionalHeader64FixedSize + count * sizeof(IMAGE_DATA_DIRECTORY) > headers.File.SizeOfOptionalHeader) {
    Refuse(std::to_string(count) + " data directories do not fit the optional header");
  }
}

// Sections lie at multiples of SectionAlignment in memory and their raw data
// at multiples of FileAlignment in the file, the larger of the two powers of
// two in memory; each section here also gets page protections of its own.
void CheckAlignments(const PeHeaders& headers) {
  const IMAGE_OPTIONAL_HEADER64& optional = headers.Optional;
  if (!IsPowerOfTwo(optional.SectionAlignment) || optional.SectionAlignment % kPageSize != 0) {
    Refuse("section alignment " + Hex(optional.SectionAlignment) +
           " is not a power of two and a multiple of the page size");
  }
  if (!IsPowerOfTwo(optional.FileAlignment) || optional.FileAlignment > kMaxFileAlignment ||
      optional.FileAlignment > optional.SectionAlignment) {
    Refuse("file alignment " + Hex(optional.FileAlignment) + " is not a power of two up to " +
           Hex(kMaxFileAlignment) + " and the section alignment");
  }
}

void CheckImageBase(const PeHeaders& headers) {
  const IMAGE_OPTIONAL_HEADER64& optional = headers.Optional;
  if (optional.ImageBase % kImageBaseAlignment != 0 ||
      optional.ImageBase > ~std::uint64_t{0} - optional.SizeOfImage) {
    Refuse("ImageBase " + Hex(optional.ImageBase) +
           " is not a multiple of 64 KiB or the image would wrap the address space");
  }
}

void CheckImageSize(const PeHeaders& headers) {
  const IMAGE_OPTIONAL_HEADER64& optional = headers.Optional;
  if (optional.SizeOfImage == 0 || optional.SizeOfImage % optional.SectionAlignment != 0 ||
      optional.SizeOfImage > kMaxImageSize) {
    Refuse("image size " + Hex(optional.SizeOfImage) + " is not a whole number of sections up to " +
           Hex(kMaxImageSize));
  }
  if (headers.File.NumberOfSections == 0 || headers.File.NumberOfSections > kMaxSections) {
    Refuse(std::to_string(headers.File.NumberOfSections) + " sections");
  }
}

// SizeOfHeaders: the MS-DOS header and stub, the PE headers and the section
// table, rounded up to FileAlignment.
void CheckHeadersSize(const PeHeaders& headers, std::size_t fileSize) {
  const IMAGE_OPTIONAL_HEADER64& optional = headers.Optional;
  const std::uint64_t tableEnd =
      headers.SectionTable + std::uint64_t{headers.File.NumberOfSections} * sizeof(IMAGE_SECTION_HEADER);
  if (optional.SizeOfHeaders > fileSize || optional.SizeOfHeaders > optional.SizeOfImage ||
      tableEnd > optional.SizeOfHeaders || optional.SizeOfHeaders % optional.FileAlignment != 0) {
    Refuse("headers of " + Hex(optional.SizeOfHeaders) + " bytes do not hold the section table (up to " +
           Hex(tableEnd) + "), are not a multiple of the file alignment " + Hex(optional.FileAlignment) +
           ", or lie outside the file or the image");
  }
}

// In the order each needs the one before it to hold.
void (*const kHeaderRules[])(const PeHeaders&) = {CheckKind, CheckDirectoryCount, CheckAlignments,
                                                  CheckImageSize, CheckImageBase};

}  // namespace

PeHeaders ReadPeHeaders(std::span<const std::uint8_t> file) {
  const auto dos = ReadFileStruct<IMAGE_DOS_HEADER>(file, 0, sizeof(IMAGE_DOS_HEADER), "MS-DOS header");
  if (dos.e_magic != IMAGE_DOS_SIGNATURE) Refuse("not a PE image: no MZ signature");
  const std::uint64_t peOffset = dos.e_lfanew;
  if (peOffset < sizeof(IMAGE_DOS_HEADER)) {
    Refuse("the PE signature at " + Hex(peOffset) + " lies inside the MS-DOS header");
  }
  const auto signature = ReadFileStruct<std::uint32_t>(file, peOffset, 4, "PE signature");
  if (signature != IMAGE_NT_SIGNATURE) Refuse("not a PE image: no PE signature at " + Hex(peOffset));
  PeHeaders headers{};
  headers.File = ReadFileStruct<IMAGE_FILE_HEADER>(file, peOffset + 4, sizeof(IMAGE_FILE_HEADER), "COFF file header");
  const IMAGE_FILE_HEADER& coff = headers.File;
  if (coff.Machine != IMAGE_FILE_MACHINE_AMD64) Refuse("machine " + Hex(coff.Machine) + " is not x86-64");
  if ((coff.Characteristics & IMAGE_FILE_EXECUTABLE_IMAGE) == 0) Refuse("an object file, not an image");
  if (coff.SizeOfOptionalHeader < kOptionalHeader64FixedSize) {
    Refuse("optional header of " + std::to_string(coff.SizeOfOptionalHeader) +
           " bytes is too small for PE32+");
  }
  const std::uint64_t optionalOffset = peOffset + 4 + sizeof(IMAGE_FILE_HEADER);
  headers.Optional = ReadFileStruct<IMAGE_OPTIONAL_HEADER64>(file, optionalOffset, coff.SizeOfOptionalHeader,
                                                             "optional header");
  headers.SectionTable = optionalOffset + coff.SizeOfOptionalHeader;
  for (const auto rule : kHeaderRules) rule(headers);
  CheckHeadersSize(headers, file.size());
  return headers;
}

IMAGE_DATA_DIRECTORY Directory(const IMAGE_OPTIONAL_HEADER64& optional, std::size_t index) {
  if (index >= optional.NumberOfRvaAndSizes) return {};
  return optional.DataDirectory[index];
}

}  // namespace host::pe
