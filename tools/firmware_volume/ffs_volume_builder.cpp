/*
 * Builds a firmware volume image in memory from a list of files. BuildFfsVolume reserves room for
 * the volume header, appends each file at an aligned offset with the data FileData makes from its
 * sections, and pads to whole blocks. The volume header is filled in last, because its length,
 * block count and checksum depend on the finished size. Sizes that do not fit the 24-bit fields
 * and repeated file names end the build with a message.
 */
#include "ffs_volume_builder.h"

#include <cstring>

#include "uefi/firmware_file_sections.h"
#include "uefi/firmware_volume.h"

namespace firmware_volume {

namespace {

constexpr std::uint32_t kMaxSize24 = 0xFFFFFF;  // the extended headers' marker, and beyond
constexpr std::uint8_t kErased = 0xFF;

// Rounds 25 up to 32 for an alignment of 8, and leaves 32 as it is. The alignment is a divisor and
// must not be 0, which holds for blockSize too.
std::size_t RoundUp(std::size_t value, std::size_t alignment) {
  return (value + alignment - 1) / alignment * alignment;
}

// Lowest byte first: 0x012345 becomes 45 23 01. Higher bits are dropped, so callers compare with
// kMaxSize24 beforehand.
void PutSize24(std::uint8_t* at, std::uint32_t size) {
  at[0] = static_cast<std::uint8_t>(size);
  at[1] = static_cast<std::uint8_t>(size >> 8);
  at[2] = static_cast<std::uint8_t>(size >> 16);
}

// The sum wraps at 256. Storing its negative as the checksum makes sum and checksum add up to 0.
std::uint8_t Sum8(const std::uint8_t* bytes, std::size_t size) {
  std::uint8_t sum = 0;
  for (std::size_t i = 0; i < size; ++i) sum = static_cast<std::uint8_t>(sum + bytes[i]);
  return sum;
}

// The file's data: its sections, each 4-aligned from the start of the file
// (the header is 24 bytes, so from the start of the data too), padded with zeros.
std::variant<Bytes, std::string> FileData(const FfsFile& file) {
  Bytes data;
  for (const FfsSection& section : file.Sections) {
    // Padding goes in front of a section, so none follows the last one. A first section with 5
    // data bytes takes 4 + 5 = 9, and the next starts at 12.
    data.resize(RoundUp(data.size(), FFS_SECTION_ALIGNMENT), 0);
    const std::size_t size = sizeof(EFI_COMMON_SECTION_HEADER) + section.Data.size();
    if (size >= kMaxSize24) return std::string("a section of ") + std::to_string(size) + " bytes needs an extended header";
    EFI_COMMON_SECTION_HEADER header{};
    PutSize24(header.Size, static_cast<std::uint32_t>(size));
    header.Type = section.Type;
    const auto* raw = reinterpret_cast<const std::uint8_t*>(&header);
    data.insert(data.end(), raw, raw + sizeof header);
    data.insert(data.end(), section.Data.begin(), section.Data.end());
  }
  return data;
}

}  // namespace

// The erase polarity bit says that erased bits read as 1. It has to agree with kErased and with
// the inverted State of the files.
std::uint32_t VolumeAttributes() {
  return EFI_FVB2_READ_DISABLED_CAP | EFI_FVB2_READ_ENABLED_CAP | EFI_FVB2_READ_STATUS |
         EFI_FVB2_STICKY_WRITE | EFI_FVB2_MEMORY_MAPPED | EFI_FVB2_ERASE_POLARITY |
         EFI_FVB2_ALIGNMENT_8;
}

std::variant<Bytes, std::string> BuildFfsVolume(const std::vector<FfsFile>& files,
                                                std::uint32_t blockSize) {
  // Holds the header's place with zeros, so that file offsets count from the start of the volume
  // from the outset.
  Bytes volume(sizeof(EFI_FIRMWARE_VOLUME_HEADER), 0);
  for (std::size_t i = 0; i < files.size(); ++i) {
    for (std::size_t j = 0; j < i; ++j) {
      if (GuidEquals(files[i].Name, files[j].Name)) return std::string("two files share a name");
    }
    auto data = FileData(files[i]);
    if (auto* message = std::get_if<std::string>(&data)) return *message;
    const Bytes& contents = std::get<Bytes>(data);
    const std::size_t size = sizeof(EFI_FFS_FILE_HEADER) + contents.size();
    if (size >= kMaxSize24) return "a file of " + std::to_string(size) + " bytes needs an extended header";

    volume.resize(RoundUp(volume.size(), FFS_FILE_ALIGNMENT), kErased);
    EFI_FFS_FILE_HEADER header{};
    header.Name = files[i].Name;
    header.Type = files[i].Type;
    // Declares that FileChecksum is a real sum over the file's data, so the two have to be set
    // together.
    header.Attributes = FFS_ATTRIB_CHECKSUM;
    PutSize24(header.Size, static_cast<std::uint32_t>(size));
    // Both checksums are taken with State and FileChecksum at 0.
    header.HeaderChecksum = static_cast<std::uint8_t>(-Sum8(reinterpret_cast<const std::uint8_t*>(&header), sizeof header));
    // Covers the data only, without the header. Data adding up to 0x30 gives 0xD0. It has to be
    // set after HeaderChecksum, which was summed while this field was still 0.
    header.FileChecksum = static_cast<std::uint8_t>(-Sum8(contents.data(), contents.size()));
    // Erase polarity 1: a state bit is set by programming it to 0.
    header.State = static_cast<std::uint8_t>(~(EFI_FILE_HEADER_CONSTRUCTION | EFI_FILE_HEADER_VALID | EFI_FILE_DATA_VALID));
    const auto* raw = reinterpret_cast<const std::uint8_t*>(&header);
    volume.insert(volume.end(), raw, raw + sizeof header);
    volume.insert(volume.end(), contents.begin(), contents.end());
  }
  // Whole blocks make the division for BlockMap exact: with blocks of 0x10000, a volume ending at
  // 0x12345 grows to 0x20000 and counts 2 blocks.
  volume.resize(RoundUp(volume.size(), blockSize), kErased);

  EFI_FIRMWARE_VOLUME_HEADER header{};
  header.FileSystemGuid = EFI_FIRMWARE_FILE_SYSTEM2_GUID;
  header.FvLength = volume.size();
  header.Signature = EFI_FVH_SIGNATURE;
  header.Attributes = VolumeAttributes();
  header.HeaderLength = sizeof(EFI_FIRMWARE_VOLUME_HEADER);
  header.Revision = EFI_FVH_REVISION;
  header.BlockMap[0] = {static_cast<std::uint32_t>(volume.size() / blockSize), blockSize};
  // An entry of zeros ends the block map.
  header.BlockMap[1] = {0, 0};
  // The header's 16-bit words add up to 0.
  std::uint16_t sum = 0;
  for (std::size_t i = 0; i < sizeof header; i += 2) {
    std::uint16_t word;
    std::memcpy(&word, reinterpret_cast<const std::uint8_t*>(&header) + i, sizeof word);
    sum = static_cast<std::uint16_t>(sum + word);
  }
  // Checksum was still 0 while the words were added, so storing the negative brings the total to
  // 0: a sum of 0x1234 gives 0xEDCC. A header field changed after this point would break that.
  header.Checksum = static_cast<std::uint16_t>(-sum);
  std::memcpy(volume.data(), &header, sizeof header);
  return volume;
}

}  // namespace firmware_volume
