// PI firmware volume and FFS file headers, as they lie at the start of the NVRAM volume.
#pragma once

#include "uefi/efi_guid.h"

inline constexpr UINT32 EFI_FVH_SIGNATURE = 0x4856465F;  // "_FVH"
inline constexpr UINT8 EFI_FVH_REVISION = 0x02;

// FileSystemGuid of a volume that holds non-volatile variable data.
inline constexpr EFI_GUID EFI_SYSTEM_NV_DATA_FV_GUID = MakeGuid("FFF12B8D-7696-4C8B-A985-2747075B4F50");
// FileSystemGuid of a volume in the firmware file system, revision 2: FFS
// files of at most 16 MiB - 1 bytes, each starting on 8 bytes.
inline constexpr EFI_GUID EFI_FIRMWARE_FILE_SYSTEM2_GUID = MakeGuid("8C8CE578-8A3D-4F1C-9935-896185C32DD3");
// The same with files of any size (revision 3).
inline constexpr EFI_GUID EFI_FIRMWARE_FILE_SYSTEM3_GUID = MakeGuid("5473C07A-3DCB-4DCA-BD6F-1E9689E7349A");

// EFI_FVB_ATTRIBUTES_2 bits.
inline constexpr UINT32 EFI_FVB2_READ_DISABLED_CAP = 0x00000001;
inline constexpr UINT32 EFI_FVB2_READ_ENABLED_CAP = 0x00000002;
inline constexpr UINT32 EFI_FVB2_READ_STATUS = 0x00000004;
inline constexpr UINT32 EFI_FVB2_WRITE_DISABLED_CAP = 0x00000008;
inline constexpr UINT32 EFI_FVB2_WRITE_ENABLED_CAP = 0x00000010;
inline constexpr UINT32 EFI_FVB2_WRITE_STATUS = 0x00000020;
inline constexpr UINT32 EFI_FVB2_LOCK_CAP = 0x00000040;
inline constexpr UINT32 EFI_FVB2_LOCK_STATUS = 0x00000080;
inline constexpr UINT32 EFI_FVB2_STICKY_WRITE = 0x00000200;
inline constexpr UINT32 EFI_FVB2_MEMORY_MAPPED = 0x00000400;
inline constexpr UINT32 EFI_FVB2_ERASE_POLARITY = 0x00000800;
inline constexpr UINT32 EFI_FVB2_READ_LOCK_CAP = 0x00001000;
inline constexpr UINT32 EFI_FVB2_READ_LOCK_STATUS = 0x00002000;
inline constexpr UINT32 EFI_FVB2_WRITE_LOCK_CAP = 0x00004000;
inline constexpr UINT32 EFI_FVB2_WRITE_LOCK_STATUS = 0x00008000;
inline constexpr UINT32 EFI_FVB2_ALIGNMENT_8 = 0x00030000;
inline constexpr UINT32 EFI_FVB2_ALIGNMENT_16 = 0x00040000;

struct EFI_FV_BLOCK_MAP_ENTRY {
  UINT32 NumBlocks;
  UINT32 Length;
};
static_assert(sizeof(EFI_FV_BLOCK_MAP_ENTRY) == 8);

// With one block-map entry and its zero terminator the header is 72 bytes.
struct EFI_FIRMWARE_VOLUME_HEADER {
  UINT8 ZeroVector[16];
  EFI_GUID FileSystemGuid;
  UINT64 FvLength;
  UINT32 Signature;
  UINT32 Attributes;
  UINT16 HeaderLength;
  UINT16 Checksum;
  UINT16 ExtHeaderOffset;
  UINT8 Reserved[1];
  UINT8 Revision;
  EFI_FV_BLOCK_MAP_ENTRY BlockMap[2];
};
static_assert(sizeof(EFI_FIRMWARE_VOLUME_HEADER) == 72);
static_assert(offsetof(EFI_FIRMWARE_VOLUME_HEADER, FvLength) == 0x20);
static_assert(offsetof(EFI_FIRMWARE_VOLUME_HEADER, Signature) == 0x28);
static_assert(offsetof(EFI_FIRMWARE_VOLUME_HEADER, HeaderLength) == 0x30);
static_assert(offsetof(EFI_FIRMWARE_VOLUME_HEADER, ExtHeaderOffset) == 0x34);
static_assert(offsetof(EFI_FIRMWARE_VOLUME_HEADER, Revision) == 0x37);
static_assert(offsetof(EFI_FIRMWARE_VOLUME_HEADER, BlockMap) == 0x38);

struct EFI_FIRMWARE_VOLUME_EXT_HEADER {
  EFI_GUID FvName;
  UINT32 ExtHeaderSize;
};
static_assert(sizeof(EFI_FIRMWARE_VOLUME_EXT_HEADER) == 20);
static_assert(offsetof(EFI_FIRMWARE_VOLUME_EXT_HEADER, ExtHeaderSize) == 16);

// FFS file types.
inline constexpr UINT8 EFI_FV_FILETYPE_RAW = 0x01;       // bytes without sections
inline constexpr UINT8 EFI_FV_FILETYPE_FREEFORM = 0x02;  // sections of any type
inline constexpr UINT8 EFI_FV_FILETYPE_SECURITY_CORE = 0x03;
inline constexpr UINT8 EFI_FV_FILETYPE_PEI_CORE = 0x04;
inline constexpr UINT8 EFI_FV_FILETYPE_DXE_CORE = 0x05;
inline constexpr UINT8 EFI_FV_FILETYPE_PEIM = 0x06;
inline constexpr UINT8 EFI_FV_FILETYPE_DRIVER = 0x07;
inline constexpr UINT8 EFI_FV_FILETYPE_COMBINED_PEIM_DRIVER = 0x08;
inline constexpr UINT8 EFI_FV_FILETYPE_APPLICATION = 0x09;
inline constexpr UINT8 EFI_FV_FILETYPE_MM = 0x0A;  // an MM (SMM) driver
inline constexpr UINT8 EFI_FV_FILETYPE_FIRMWARE_VOLUME_IMAGE = 0x0B;
inline constexpr UINT8 EFI_FV_FILETYPE_COMBINED_MM_DXE = 0x0C;
inline constexpr UINT8 EFI_FV_FILETYPE_MM_CORE = 0x0D;
inline constexpr UINT8 EFI_FV_FILETYPE_FFS_PAD = 0xF0;

// Every FFS file starts on this boundary from the start of the volume.
inline constexpr UINT32 FFS_FILE_ALIGNMENT = 8;

// FFS file attribute: IntegrityCheck.Checksum.File covers the data. Without
// it the field holds FFS_FIXED_CHECKSUM.
inline constexpr UINT8 FFS_ATTRIB_CHECKSUM = 0x40;
// FFS file attribute: a 64-bit ExtendedSize follows the header (revision 3).
inline constexpr UINT8 FFS_ATTRIB_LARGE_FILE = 0x01;
inline constexpr UINT8 FFS_FIXED_CHECKSUM = 0xAA;

// FFS file State bits. The byte is kept with inverted polarity on an erase
// polarity 1 volume: a bit is "set" when it has been programmed to 0.
inline constexpr UINT8 EFI_FILE_HEADER_CONSTRUCTION = 0x01;
inline constexpr UINT8 EFI_FILE_HEADER_VALID = 0x02;
inline constexpr UINT8 EFI_FILE_DATA_VALID = 0x04;
inline constexpr UINT8 EFI_FILE_MARKED_FOR_UPDATE = 0x08;
inline constexpr UINT8 EFI_FILE_DELETED = 0x10;
inline constexpr UINT8 EFI_FILE_HEADER_INVALID = 0x20;

struct EFI_FFS_FILE_HEADER {
  EFI_GUID Name;
  UINT8 HeaderChecksum;
  UINT8 FileChecksum;
  UINT8 Type;
  UINT8 Attributes;
  UINT8 Size[3];
  UINT8 State;
};
static_assert(sizeof(EFI_FFS_FILE_HEADER) == 24);
static_assert(offsetof(EFI_FFS_FILE_HEADER, Type) == 18);
static_assert(offsetof(EFI_FFS_FILE_HEADER, Size) == 20);
static_assert(offsetof(EFI_FFS_FILE_HEADER, State) == 23);
