// Sections of FFS files: each starts on 4 bytes from the start of its file
// with a common header giving its 24-bit size (header included) and type.
#pragma once

#include "uefi/firmware_volume2.h"

inline constexpr EFI_SECTION_TYPE EFI_SECTION_COMPRESSION = 0x01;
inline constexpr EFI_SECTION_TYPE EFI_SECTION_GUID_DEFINED = 0x02;
inline constexpr EFI_SECTION_TYPE EFI_SECTION_PE32 = 0x10;
inline constexpr EFI_SECTION_TYPE EFI_SECTION_PIC = 0x11;
inline constexpr EFI_SECTION_TYPE EFI_SECTION_TE = 0x12;
inline constexpr EFI_SECTION_TYPE EFI_SECTION_DXE_DEPEX = 0x13;
inline constexpr EFI_SECTION_TYPE EFI_SECTION_VERSION = 0x14;
inline constexpr EFI_SECTION_TYPE EFI_SECTION_USER_INTERFACE = 0x15;  // NUL-terminated CHAR16 name
inline constexpr EFI_SECTION_TYPE EFI_SECTION_FIRMWARE_VOLUME_IMAGE = 0x17;
inline constexpr EFI_SECTION_TYPE EFI_SECTION_FREEFORM_SUBTYPE_GUID = 0x18;
inline constexpr EFI_SECTION_TYPE EFI_SECTION_PEI_DEPEX = 0x1B;
inline constexpr EFI_SECTION_TYPE EFI_SECTION_MM_DEPEX = 0x1C;  // the SMM dependency expression

inline constexpr UINT32 FFS_SECTION_ALIGNMENT = 4;

struct EFI_COMMON_SECTION_HEADER {
  UINT8 Size[3];  // 0xFFFFFF: an extended header with a 32-bit size follows
  EFI_SECTION_TYPE Type;
};
static_assert(sizeof(EFI_COMMON_SECTION_HEADER) == 4);
static_assert(offsetof(EFI_COMMON_SECTION_HEADER, Type) == 3);
