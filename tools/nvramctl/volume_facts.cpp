#include "volume_facts.h"

#include <cstring>

#include "base/little_endian.h"
#include "ffs_state.h"
#include "host/flash_map/volume_checksum.h"
#include "store/nvram_guids.h"
#include "uefi/firmware_volume.h"

namespace nvramctl {

namespace {

// Copied rather than cast, because the offset may not be aligned for a GUID.
EFI_GUID ReadGuid(std::span<const std::uint8_t> bytes, std::size_t at) {
  EFI_GUID guid{};
  std::memcpy(&guid, bytes.data() + at, sizeof(guid));
  return guid;
}

// The PI rule: the header bytes add up to 0, with State and FileChecksum taken as 0.
bool FileHeaderChecksumOk(std::span<const std::uint8_t> image, std::size_t file) {
  std::uint8_t sum = 0;
  for (std::size_t i = 0; i < sizeof(EFI_FFS_FILE_HEADER); ++i) {
    if (i == offsetof(EFI_FFS_FILE_HEADER, State) ||
        i == offsetof(EFI_FFS_FILE_HEADER, FileChecksum)) {
      continue;
    }
    // The sum wraps at 8 bits: 0xF0 + 0x10 gives 0.
    sum = static_cast<std::uint8_t>(sum + image[file + i]);
  }
  return sum == 0;
}

}  // namespace

std::vector<BlockMapEntry> ReadBlockMap(std::span<const std::uint8_t> image, std::size_t headerLength) {
  using Fv = EFI_FIRMWARE_VOLUME_HEADER;
  std::vector<BlockMapEntry> map;
  // The header length bounds the walk even when the closing entry of zeros is absent.
  for (std::size_t at = offsetof(Fv, BlockMap); at + sizeof(EFI_FV_BLOCK_MAP_ENTRY) <= headerLength;
       at += sizeof(EFI_FV_BLOCK_MAP_ENTRY)) {
    BlockMapEntry entry{ReadLe32(image.data() + at), ReadLe32(image.data() + at + 4)};
    if (entry.NumBlocks == 0 && entry.Length == 0) break;
    map.push_back(entry);
  }
  return map;
}

VolumeFacts ReadVolumeFacts(std::span<const std::uint8_t> image, std::uint32_t headerSize) {
  using Fv = EFI_FIRMWARE_VOLUME_HEADER;
  VolumeFacts v;
  v.FileSize = image.size();
  v.FileSystemGuid = ReadGuid(image, offsetof(Fv, FileSystemGuid));
  v.FvLength = ReadLe64(image.data() + offsetof(Fv, FvLength));
  v.Attributes = ReadLe32(image.data() + offsetof(Fv, Attributes));
  v.HeaderLength = ReadLe16(image.data() + offsetof(Fv, HeaderLength));
  v.Checksum = ReadLe16(image.data() + offsetof(Fv, Checksum));
  v.ChecksumOk = flash_map::VolumeChecksumOk(image, v.HeaderLength);
  v.ExtHeaderOffset = ReadLe16(image.data() + offsetof(Fv, ExtHeaderOffset));
  v.Revision = image[offsetof(Fv, Revision)];
  v.BlockMap = ReadBlockMap(image, v.HeaderLength);
  v.HeaderSize = headerSize;

  using Ffs = EFI_FFS_FILE_HEADER;
  const std::size_t file = headerSize;
  v.FileName = ReadGuid(image, file + offsetof(Ffs, Name));
  v.IsNvramFile = GuidEquals(v.FileName, NvramFileGuid);
  v.FileType = image[file + offsetof(Ffs, Type)];
  v.FileAttributes = image[file + offsetof(Ffs, Attributes)];
  v.FileLength = ReadLe24(image.data() + file + offsetof(Ffs, Size));
  v.FileHeaderChecksumOk = FileHeaderChecksumOk(image, file);
  v.State = DecodeFfsState(image[file + offsetof(Ffs, State)]);
  v.RecordsOffset = headerSize + static_cast<std::uint32_t>(sizeof(Ffs));
  return v;
}

}  // namespace nvramctl
