// Every field of both headers is written, so that firmware volume tools and
// readers other than this driver take the region for the NVRAM volume it is.
#include "maintenance/volume_header.h"

#include "base/base_memory.h"
#include "base/little_endian.h"
#include "platform/flash_service.h"
#include "store/nvram_guids.h"
#include "uefi/firmware_volume.h"

namespace {

using Fv = EFI_FIRMWARE_VOLUME_HEADER;
using Ffs = EFI_FFS_FILE_HEADER;
static_assert(CREATED_HEADERS_SIZE == sizeof(Fv) + sizeof(Ffs));

// Readable, writable, memory-mapped, erased to 1 and lockable: what the flash
// part of an NVRAM volume offers.
constexpr UINT32 kVolumeAttributes =
    EFI_FVB2_READ_DISABLED_CAP | EFI_FVB2_READ_ENABLED_CAP | EFI_FVB2_READ_STATUS |
    EFI_FVB2_WRITE_DISABLED_CAP | EFI_FVB2_WRITE_ENABLED_CAP | EFI_FVB2_WRITE_STATUS |
    EFI_FVB2_LOCK_CAP | EFI_FVB2_LOCK_STATUS | EFI_FVB2_STICKY_WRITE | EFI_FVB2_MEMORY_MAPPED |
    EFI_FVB2_ERASE_POLARITY | EFI_FVB2_READ_LOCK_CAP | EFI_FVB2_READ_LOCK_STATUS |
    EFI_FVB2_WRITE_LOCK_CAP | EFI_FVB2_WRITE_LOCK_STATUS | EFI_FVB2_ALIGNMENT_16;
static_assert(kVolumeAttributes == 0x0004FEFF);

constexpr UINT64 kLargestFileSize = 0xFFFFFF;  // what a 24-bit Size can say
// The block map's 32-bit Length holds the size of a volume of one block.
constexpr UINT64 kLargestVolumeSize = 0xFFFFFFFF;

void PutGuid(UINT8* at, const EFI_GUID& guid) { CopyMem(at, &guid, sizeof(guid)); }

// The 16-bit words of the header sum to 0 with this value in Checksum.
UINT16 VolumeChecksum(const UINT8* header) {
  UINT16 sum = 0;
  for (UINTN i = 0; i < sizeof(Fv); i += 2) sum = static_cast<UINT16>(sum + ReadLe16(header + i));
  return static_cast<UINT16>(0 - sum);
}

// The header's bytes sum to 0 with this value in HeaderChecksum, State and
// FileChecksum counting as 0 (they change after the checksum is made).
UINT8 FileHeaderChecksum(const UINT8* header) {
  UINT8 sum = 0;
  for (UINTN i = 0; i < sizeof(Ffs); ++i) {
    if (i == offsetof(Ffs, State) || i == offsetof(Ffs, FileChecksum)) continue;
    sum = static_cast<UINT8>(sum + header[i]);
  }
  return static_cast<UINT8>(0 - sum);
}

void WriteVolumeHeader(UINT8* header, UINT64 size) {
  ZeroMem(header, sizeof(Fv));
  PutGuid(header + offsetof(Fv, FileSystemGuid), EFI_SYSTEM_NV_DATA_FV_GUID);
  WriteLe64(header + offsetof(Fv, FvLength), size);
  WriteLe32(header + offsetof(Fv, Signature), EFI_FVH_SIGNATURE);
  WriteLe32(header + offsetof(Fv, Attributes), kVolumeAttributes);
  WriteLe16(header + offsetof(Fv, HeaderLength), sizeof(Fv));
  header[offsetof(Fv, Revision)] = EFI_FVH_REVISION;
  // The map must add up to FvLength: a size that is no whole number of flash
  // blocks is described as one block.
  UINT32 blocks = 1;
  UINT32 blockLength = static_cast<UINT32>(size);
  if (size % FLASH_BLOCK_SIZE == 0) {
    blocks = static_cast<UINT32>(size / FLASH_BLOCK_SIZE);
    blockLength = static_cast<UINT32>(FLASH_BLOCK_SIZE);
  }
  UINT8* map = header + offsetof(Fv, BlockMap);
  WriteLe32(map + offsetof(EFI_FV_BLOCK_MAP_ENTRY, NumBlocks), blocks);
  WriteLe32(map + offsetof(EFI_FV_BLOCK_MAP_ENTRY, Length), blockLength);
  // The second entry stays zero: the map's terminator.
  WriteLe16(header + offsetof(Fv, Checksum), VolumeChecksum(header));
}

void WriteFileHeader(UINT8* header, UINT64 fileSize, UINT8 state) {
  ZeroMem(header, sizeof(Ffs));
  PutGuid(header + offsetof(Ffs, Name), NvramFileGuid);
  header[offsetof(Ffs, Type)] = EFI_FV_FILETYPE_RAW;
  header[offsetof(Ffs, Attributes)] = 0;  // no FFS_ATTRIB_CHECKSUM: the records change
  const UINT64 described = fileSize < kLargestFileSize ? fileSize : kLargestFileSize;
  WriteLe24(header + offsetof(Ffs, Size), static_cast<UINT32>(described));
  header[offsetof(Ffs, HeaderChecksum)] = FileHeaderChecksum(header);
  header[offsetof(Ffs, FileChecksum)] = FFS_FIXED_CHECKSUM;
  header[offsetof(Ffs, State)] = state;
}

}  // namespace

bool CreateVolumeHeaders(UINT8* image, UINT64 size, UINT8 state) {
  if (image == nullptr || size < CREATED_HEADERS_SIZE || size > kLargestVolumeSize) return false;
  WriteVolumeHeader(image, size);
  WriteFileHeader(image + sizeof(Fv), size - sizeof(Fv), state);
  return true;
}
