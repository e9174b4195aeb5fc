// The walk of a firmware-file-system volume: files on 8 bytes from the end of
// the volume header until free space (a file header of 0xFF bytes) or the
// end; sections on 4 bytes from the start of their file. A size that runs
// past what holds it stops the walk there, with the reason.
#include "firmware_files_facts.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <variant>

#include "base/little_endian.h"
#include "ffs_state.h"
#include "volume_facts.h"
#include "host/flash_map/volume_checksum.h"
#include "host/guid_text.h"
#include "uefi/dependency_expression.h"
#include "uefi/firmware_file_sections.h"
#include "uefi/firmware_volume.h"

namespace nvramctl {

namespace {

using Bytes = std::span<const std::uint8_t>;

constexpr std::uint32_t kExtendedSize = 0xFFFFFF;     // a 4-byte size follows the section header

// Integer division drops the remainder, so a value already on the boundary stays: 72 to 8 gives
// 72, 73 gives 80. The alignment must not be 0.
std::uint64_t RoundUp(std::uint64_t value, std::uint64_t alignment) {
  return (value + alignment - 1) / alignment * alignment;
}

// Copied rather than cast, since the bytes at `at` need not be aligned for an EFI_GUID. There is
// no bounds check: the caller must know that sizeof(EFI_GUID) bytes lie there.
EFI_GUID GuidAt(Bytes bytes, std::size_t at) {
  EFI_GUID guid{};
  std::memcpy(&guid, bytes.data() + at, sizeof guid);
  return guid;
}

// The sum wraps modulo 256, and no bytes give 0. A checksum byte is right when it brings the sum
// of what it covers to 0.
std::uint8_t Sum8(Bytes bytes) {
  std::uint8_t sum = 0;
  for (std::uint8_t b : bytes) sum = static_cast<std::uint8_t>(sum + b);
  return sum;
}

// The opcodes as text; PUSH, BEFORE and AFTER name their GUID.
std::string DependencyText(Bytes program) {
  struct Opcode {
    std::uint8_t Code;
    const char* Name;
    bool HasGuid;
  };
  constexpr Opcode kOpcodes[] = {
      {EFI_DEP_BEFORE, "BEFORE", true}, {EFI_DEP_AFTER, "AFTER", true}, {EFI_DEP_PUSH, "PUSH", true},
      {EFI_DEP_AND, "AND", false},      {EFI_DEP_OR, "OR", false},      {EFI_DEP_NOT, "NOT", false},
      {EFI_DEP_TRUE, "TRUE", false},    {EFI_DEP_FALSE, "FALSE", false}, {EFI_DEP_END, "END", false},
      {EFI_DEP_SOR, "SOR", false},
  };
  std::string text;
  std::size_t at = 0;
  while (at < program.size()) {
    // `at` is past the opcode from here on, so it points at the GUID when there is one.
    const std::uint8_t code = program[at++];
    const auto* op = std::find_if(std::begin(kOpcodes), std::end(kOpcodes),
                                  [&](const Opcode& o) { return o.Code == code; });
    if (!text.empty()) text += " ";
    // The length of an unknown opcode's operand is unknown too, so nothing after it can be read
    // reliably and the text ends here.
    if (op == std::end(kOpcodes)) return text + "<unknown opcode " + std::to_string(code) + ">";
    text += op->Name;
    if (op->HasGuid) {
      // `at` is at most the program's size, so the subtraction cannot wrap.
      if (program.size() - at < sizeof(EFI_GUID)) return text + " <GUID cut short>";
      text += " " + host::FormatGuid(GuidAt(program, at));
      at += sizeof(EFI_GUID);
    }
    if (code == EFI_DEP_END) {
      if (at != program.size()) text += " <" + std::to_string(program.size() - at) + " bytes after END>";
      return text;
    }
  }
  return text + " <no END>";
}

// A NUL-terminated UCS-2 name inside `data`, when it has its terminator.
std::optional<std::u16string> UiName(Bytes data) {
  std::u16string name;
  // An odd last byte is left out: of 5 bytes, only the pairs at 0 and 2 are read.
  for (std::size_t at = 0; at + 1 < data.size(); at += 2) {
    const char16_t c = ReadLe16(data.data() + at);
    if (c == 0) return name;
    name.push_back(c);
  }
  // No terminator was found. An empty name that has one returns an empty string instead, so the
  // two stay apart.
  return std::nullopt;
}

// Any other type, including one that FfsFileTypeName does not know, is walked for sections.
bool HasSections(std::uint8_t type) {
  return type != EFI_FV_FILETYPE_RAW && type != EFI_FV_FILETYPE_FFS_PAD;
}

// The sections of the file data `data`, which starts at `dataOffset` in the
// volume, `headerSize` bytes after the file's start.
void ReadSections(Bytes data, std::uint64_t dataOffset, std::size_t headerSize, FirmwareFileFacts* file) {
  std::size_t at = 0;
  while (at < data.size()) {
    // Alignment counts from the start of the file.
    at = static_cast<std::size_t>(RoundUp(headerSize + at, FFS_SECTION_ALIGNMENT) - headerSize);
    // The padding after the last section may reach or pass the end of the data, which is a normal
    // end and not a malformed one.
    if (at >= data.size()) break;
    if (data.size() - at < sizeof(EFI_COMMON_SECTION_HEADER)) {
      file->SectionsMalformed = "a section header at " + std::to_string(dataOffset + at) + " runs past the file";
      return;
    }
    std::size_t header = sizeof(EFI_COMMON_SECTION_HEADER);
    std::uint32_t size = ReadLe24(data.data() + at);
    if (size == kExtendedSize) {
      if (data.size() - at < header + 4) {
        file->SectionsMalformed = "an extended section header at " + std::to_string(dataOffset + at) + " runs past the file";
        return;
      }
      // The 32-bit size counts the whole section, with these 4 bytes as part of its header, so the
      // body starts 4 bytes later.
      size = ReadLe32(data.data() + at + header);
      header += 4;
    }
    // The lower bound keeps `size - header` below from wrapping and makes every pass move forward:
    // a size of 0 would otherwise repeat the same section forever.
    if (size < header || size > data.size() - at) {
      file->SectionsMalformed = "the section at " + std::to_string(dataOffset + at) + " has size " +
                                std::to_string(size) + ", beyond the file or below its header";
      return;
    }
    FirmwareSectionFacts section;
    section.Offset = dataOffset + at;
    section.Size = size;
    section.Type = data[at + offsetof(EFI_COMMON_SECTION_HEADER, Type)];
    const Bytes body = data.subspan(at + header, size - header);
    if (section.Type == EFI_SECTION_USER_INTERFACE) section.UiName = UiName(body);
    if (section.Type == EFI_SECTION_MM_DEPEX || section.Type == EFI_SECTION_DXE_DEPEX ||
        section.Type == EFI_SECTION_PEI_DEPEX) {
      section.Dependencies = DependencyText(body);
    }
    // Sections read before a malformed one stay in the list, so SectionsMalformed may come with a
    // partial list.
    file->Sections.push_back(std::move(section));
    at += size;
  }
}

// Without the checksum attribute the field must hold the fixed value, and the data is not summed.
// With it, data and field must add up to 0 modulo 256: data 01 02 needs 0xFD, as 3 + 253 = 256.
DataChecksum DataChecksumOf(Bytes data, std::uint8_t attributes, std::uint8_t stored) {
  if ((attributes & FFS_ATTRIB_CHECKSUM) == 0) {
    return stored == FFS_FIXED_CHECKSUM ? DataChecksum::NotKept : DataChecksum::WrongFixedValue;
  }
  return static_cast<std::uint8_t>(Sum8(data) + stored) == 0 ? DataChecksum::Holds : DataChecksum::DoesNotHold;
}

// The file at `at`, or a reason why none can be read there.
std::variant<FirmwareFileFacts, std::string> ReadFile(Bytes volume, std::uint64_t at) {
  using Ffs = EFI_FFS_FILE_HEADER;
  FirmwareFileFacts file;
  file.Offset = at;
  // The caller has checked that a whole EFI_FFS_FILE_HEADER lies at `at`, so the fixed fields are
  // read without a further check.
  const Bytes rest = volume.subspan(at);
  std::size_t header = sizeof(Ffs);
  file.Attributes = rest[offsetof(Ffs, Attributes)];
  file.Size = ReadLe24(rest.data() + offsetof(Ffs, Size));
  if ((file.Attributes & FFS_ATTRIB_LARGE_FILE) != 0) {
    if (rest.size() < header + 8) return "the large file header at " + std::to_string(at) + " runs past the volume";
    // Replaces the 24-bit size read above. The header grows by these 8 bytes, which moves the
    // start of the data and puts them under the header checksum.
    file.Size = ReadLe64(rest.data() + header);
    header += 8;
  }
  // Both bounds matter below: the data length is `Size - header`, which must not wrap, and the
  // volume walk advances by Size, which must not be 0.
  if (file.Size < header || file.Size > rest.size()) {
    return "the file at " + std::to_string(at) + " has size " + std::to_string(file.Size) +
           ", beyond the volume or below its header";
  }
  file.Name = GuidAt(rest, offsetof(Ffs, Name));
  file.Type = rest[offsetof(Ffs, Type)];
  file.State = DecodeFfsState(rest[offsetof(Ffs, State)]);
  // Header checksum: all header bytes with State and FileChecksum taken as 0.
  const std::uint8_t headerSum = static_cast<std::uint8_t>(
      Sum8(rest.first(header)) - rest[offsetof(Ffs, State)] - rest[offsetof(Ffs, FileChecksum)]);
  // Taking the two bytes off the sum equals summing them as 0, and the cast brings the difference
  // back to modulo 256.
  file.HeaderChecksumOk = headerSum == 0;
  const Bytes data = rest.subspan(header, static_cast<std::size_t>(file.Size) - header);
  file.Data = DataChecksumOf(data, file.Attributes, rest[offsetof(Ffs, FileChecksum)]);
  // The header size goes in twice: within the offset that reports name, and alone for aligning
  // sections to the file's start.
  if (HasSections(file.Type)) ReadSections(data, at + header, header, &file);
  return file;
}

}  // namespace

bool IsFirmwareFileVolume(std::span<const std::uint8_t> image) {
  using Fv = EFI_FIRMWARE_VOLUME_HEADER;
  // The size test comes first, as the signature and the GUID below are read without another.
  if (image.size() < sizeof(Fv) || ReadLe32(image.data() + offsetof(Fv, Signature)) != EFI_FVH_SIGNATURE) {
    return false;
  }
  const EFI_GUID fileSystem = GuidAt(image, offsetof(Fv, FileSystemGuid));
  return GuidEquals(fileSystem, EFI_FIRMWARE_FILE_SYSTEM2_GUID) ||
         GuidEquals(fileSystem, EFI_FIRMWARE_FILE_SYSTEM3_GUID);
}

// The header fields are read unchecked, so the image must hold a whole EFI_FIRMWARE_VOLUME_HEADER,
// as IsFirmwareFileVolume establishes.
FirmwareVolumeFacts ReadFirmwareVolumeFacts(std::span<const std::uint8_t> image, const std::string& path) {
  using Fv = EFI_FIRMWARE_VOLUME_HEADER;
  FirmwareVolumeFacts v;
  v.Path = path;
  v.FileSize = image.size();
  v.FileSystemGuid = GuidAt(image, offsetof(Fv, FileSystemGuid));
  v.FvLength = ReadLe64(image.data() + offsetof(Fv, FvLength));
  v.Attributes = ReadLe32(image.data() + offsetof(Fv, Attributes));
  v.HeaderLength = ReadLe16(image.data() + offsetof(Fv, HeaderLength));
  v.ExtHeaderOffset = ReadLe16(image.data() + offsetof(Fv, ExtHeaderOffset));
  v.Revision = image[offsetof(Fv, Revision)];
  // The walk stays within both the length the header claims and the bytes the file has.
  const std::uint64_t length = std::min<std::uint64_t>(v.FvLength, image.size());
  if (v.HeaderLength < offsetof(Fv, BlockMap) || v.HeaderLength > length) {
    v.Malformed = "HeaderLength " + std::to_string(v.HeaderLength) + " does not fit the volume";
    return v;
  }
  // Not a reason to stop: the files that are there are still read. A later problem replaces this
  // text.
  if (v.FvLength > image.size()) v.Malformed = "FvLength runs past the file";
  v.ChecksumOk = flash_map::VolumeChecksumOk(image, v.HeaderLength);
  v.BlockMap = ReadBlockMap(image, v.HeaderLength);

  // The files begin after the header, or after the extended header when there is one.
  std::uint64_t at = v.HeaderLength;
  if (v.ExtHeaderOffset != 0) {
    // The first test keeps the subtraction in the second from wrapping.
    if (v.ExtHeaderOffset > length || length - v.ExtHeaderOffset < sizeof(EFI_FIRMWARE_VOLUME_EXT_HEADER)) {
      v.Malformed = "the extended header runs past the volume";
      return v;
    }
    const std::uint32_t extSize = ReadLe32(image.data() + v.ExtHeaderOffset +
                                           offsetof(EFI_FIRMWARE_VOLUME_EXT_HEADER, ExtHeaderSize));
    // Widened to 64 bits so that a huge extSize cannot wrap. One that ends past the volume leaves
    // no file to read. An extended header at 0x60 of 0x14 bytes ends at 0x74, and the first file
    // is then at 0x78.
    at = std::max<std::uint64_t>(at, std::uint64_t{v.ExtHeaderOffset} + extSize);
  }
  const Bytes volume = image.first(static_cast<std::size_t>(length));
  for (at = RoundUp(at, FFS_FILE_ALIGNMENT); at + sizeof(EFI_FFS_FILE_HEADER) <= length;
       at = RoundUp(at, FFS_FILE_ALIGNMENT)) {
    const Bytes header = volume.subspan(static_cast<std::size_t>(at), sizeof(EFI_FFS_FILE_HEADER));
    // Tested before ReadFile, which would take the 0xFF bytes for a header with a size.
    if (std::all_of(header.begin(), header.end(), [](std::uint8_t b) { return b == 0xFF; })) break;
    auto file = ReadFile(volume, at);
    // The files before this one are kept, and FreeSpaceOffset will then be the offset of the file
    // that could not be read.
    if (auto* reason = std::get_if<std::string>(&file)) {
      v.Malformed = *reason;
      break;
    }
    v.Files.push_back(std::move(std::get<FirmwareFileFacts>(file)));
    at += v.Files.back().Size;
  }
  // Rounding can pass the end when the length is no multiple of 8: a file ending at 0xFFD in 0xFFE
  // bytes gives 0x1000, cut back to 0xFFE. The range checked next is then empty and counts as
  // erased.
  v.FreeSpaceOffset = std::min(at, length);
  v.FreeSpaceErased = std::all_of(volume.begin() + static_cast<std::ptrdiff_t>(v.FreeSpaceOffset), volume.end(),
                                  [](std::uint8_t b) { return b == 0xFF; });
  return v;
}

const char* FfsFileTypeName(std::uint8_t type) {
  constexpr std::pair<std::uint8_t, const char*> kNames[] = {
      {EFI_FV_FILETYPE_RAW, "RAW"},
      {EFI_FV_FILETYPE_FREEFORM, "FREEFORM"},
      {EFI_FV_FILETYPE_SECURITY_CORE, "SECURITY_CORE"},
      {EFI_FV_FILETYPE_PEI_CORE, "PEI_CORE"},
      {EFI_FV_FILETYPE_DXE_CORE, "DXE_CORE"},
      {EFI_FV_FILETYPE_PEIM, "PEIM"},
      {EFI_FV_FILETYPE_DRIVER, "DRIVER"},
      {EFI_FV_FILETYPE_COMBINED_PEIM_DRIVER, "COMBINED_PEIM_DRIVER"},
      {EFI_FV_FILETYPE_APPLICATION, "APPLICATION"},
      {EFI_FV_FILETYPE_MM, "MM"},
      {EFI_FV_FILETYPE_FIRMWARE_VOLUME_IMAGE, "FIRMWARE_VOLUME_IMAGE"},
      {EFI_FV_FILETYPE_COMBINED_MM_DXE, "COMBINED_MM_DXE"},
      {EFI_FV_FILETYPE_MM_CORE, "MM_CORE"},
      {EFI_FV_FILETYPE_FFS_PAD, "FFS_PAD"},
  };
  for (const auto& [code, name] : kNames) {
    if (code == type) return name;
  }
  return "";
}

const char* FfsSectionTypeName(std::uint8_t type) {
  constexpr std::pair<std::uint8_t, const char*> kNames[] = {
      {EFI_SECTION_COMPRESSION, "COMPRESSION"},
      {EFI_SECTION_GUID_DEFINED, "GUID_DEFINED"},
      {EFI_SECTION_PE32, "PE32"},
      {EFI_SECTION_PIC, "PIC"},
      {EFI_SECTION_TE, "TE"},
      {EFI_SECTION_DXE_DEPEX, "DXE_DEPEX"},
      {EFI_SECTION_VERSION, "VERSION"},
      {EFI_SECTION_USER_INTERFACE, "USER_INTERFACE"},
      {EFI_SECTION_FIRMWARE_VOLUME_IMAGE, "FIRMWARE_VOLUME_IMAGE"},
      {EFI_SECTION_FREEFORM_SUBTYPE_GUID, "FREEFORM_SUBTYPE_GUID"},
      {EFI_SECTION_RAW, "RAW"},
      {EFI_SECTION_PEI_DEPEX, "PEI_DEPEX"},
      {EFI_SECTION_MM_DEPEX, "MM_DEPEX"},
  };
  for (const auto& [code, name] : kNames) {
    if (code == type) return name;
  }
  return "";
}

const char* DataChecksumText(DataChecksum checksum) {
  // Indexed by the enumerator's value, so the texts must keep the order of DataChecksum, and a new
  // enumerator needs its text here.
  constexpr const char* kTexts[] = {"holds", "does not hold", "not kept (0xAA)",
                                    "not kept, but the field is not 0xAA"};
  return kTexts[static_cast<int>(checksum)];
}

}  // namespace nvramctl
