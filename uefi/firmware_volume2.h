// EFI_FIRMWARE_VOLUME2_PROTOCOL: reading files and sections of a firmware volume.
// Only ReadSection is called by this system; the other slots keep the layout.
#pragma once

#include "uefi/efi_guid.h"
#include "uefi/efi_status.h"

inline constexpr EFI_GUID EFI_FIRMWARE_VOLUME2_PROTOCOL_GUID =
    MakeGuid("220E73B6-6BDB-4413-8405-B974B108619A");

using EFI_SECTION_TYPE = UINT8;
inline constexpr EFI_SECTION_TYPE EFI_SECTION_RAW = 0x19;

struct EFI_FIRMWARE_VOLUME2_PROTOCOL;

// Reads instance `SectionInstance` of the sections of type `SectionType` in file
// `NameGuid`. A null *Buffer asks the service to allocate one (boot-services
// pool, released with FreePool); otherwise *BufferSize is the room in *Buffer.
using EFI_FV_READ_SECTION = EFI_STATUS(EFIAPI*)(const EFI_FIRMWARE_VOLUME2_PROTOCOL* This,
                                                const EFI_GUID* NameGuid,
                                                EFI_SECTION_TYPE SectionType,
                                                UINTN SectionInstance, VOID** Buffer,
                                                UINTN* BufferSize, UINT32* AuthenticationStatus);

struct EFI_FIRMWARE_VOLUME2_PROTOCOL {
  VOID* GetVolumeAttributes;
  VOID* SetVolumeAttributes;
  VOID* ReadFile;
  EFI_FV_READ_SECTION ReadSection;
  VOID* WriteFile;
  VOID* GetNextFile;
  UINT32 KeySize;
  EFI_HANDLE ParentHandle;
  VOID* GetInfo;
  VOID* SetInfo;
};
static_assert(sizeof(EFI_FIRMWARE_VOLUME2_PROTOCOL) == 80);
static_assert(offsetof(EFI_FIRMWARE_VOLUME2_PROTOCOL, ReadSection) == 24);
static_assert(offsetof(EFI_FIRMWARE_VOLUME2_PROTOCOL, KeySize) == 48);
static_assert(offsetof(EFI_FIRMWARE_VOLUME2_PROTOCOL, ParentHandle) == 56);
