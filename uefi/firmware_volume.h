// PI firmware volume and FFS file headers, as they lie at the start of the NVRAM volume.
#pragma once

#include "uefi/efi_guid.h"

inline constexpr UINT32 EFI_FVH_SIGNATURE = 0x4856465F;  // "_FVH"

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

inline constexpr UINT8 EFI_FV_FILETYPE_RAW = 0x01;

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
