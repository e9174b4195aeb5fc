// The DXE services table (found in the system configuration table) and the
// global coherency domain's memory-space descriptor.
#pragma once

#include "uefi/system_tables.h"

inline constexpr EFI_GUID DXE_SERVICES_TABLE_GUID = MakeGuid("05AD34BA-6F02-4214-952E-4DA0398E2BB9");
// Little-endian storage puts the low byte 0x44, 'D', first, so the text reads forwards in memory.
inline constexpr UINT64 DXE_SERVICES_SIGNATURE = 0x565245535f455844;  // "DXE_SERV"

// The fixed UINT32 base makes the descriptor's type field 4 bytes wide.
enum EFI_GCD_MEMORY_TYPE : UINT32 {
  EfiGcdMemoryTypeNonExistent,
  EfiGcdMemoryTypeReserved,
  EfiGcdMemoryTypeSystemMemory,
  EfiGcdMemoryTypeMemoryMappedIo,
  EfiGcdMemoryTypePersistent,
  EfiGcdMemoryTypeMoreReliable,
  EfiGcdMemoryTypeMaximum,
};

// Firmware fills this structure, so its layout must match the platform's. Four 8-byte fields put
// GcdMemoryType at 32; 4 bytes of padding then align ImageHandle to 40, and two handles end at 56.
struct EFI_GCD_MEMORY_SPACE_DESCRIPTOR {
  EFI_PHYSICAL_ADDRESS BaseAddress;
  UINT64 Length;
  UINT64 Capabilities;
  UINT64 Attributes;
  EFI_GCD_MEMORY_TYPE GcdMemoryType;
  EFI_HANDLE ImageHandle;
  EFI_HANDLE DeviceHandle;
};
static_assert(sizeof(EFI_GCD_MEMORY_SPACE_DESCRIPTOR) == 56);
static_assert(offsetof(EFI_GCD_MEMORY_SPACE_DESCRIPTOR, Length) == 8);
static_assert(offsetof(EFI_GCD_MEMORY_SPACE_DESCRIPTOR, GcdMemoryType) == 32);
static_assert(offsetof(EFI_GCD_MEMORY_SPACE_DESCRIPTOR, ImageHandle) == 40);

// The descriptor of the memory-space range that contains BaseAddress.
using EFI_GET_MEMORY_SPACE_DESCRIPTOR = EFI_STATUS(EFIAPI*)(
    EFI_PHYSICAL_ADDRESS BaseAddress, EFI_GCD_MEMORY_SPACE_DESCRIPTOR* Descriptor);

// Callers find a service by its position. The VOID* members have no typed signature here but must
// stay, since dropping one would shift every later entry.
struct DXE_SERVICES {
  EFI_TABLE_HEADER Hdr;
  VOID* AddMemorySpace;
  VOID* AllocateMemorySpace;
  VOID* FreeMemorySpace;
  VOID* RemoveMemorySpace;
  EFI_GET_MEMORY_SPACE_DESCRIPTOR GetMemorySpaceDescriptor;
  VOID* SetMemorySpaceAttributes;
  VOID* GetMemorySpaceMap;
  VOID* AddIoSpace;
  VOID* AllocateIoSpace;
  VOID* FreeIoSpace;
  VOID* RemoveIoSpace;
  VOID* GetIoSpaceDescriptor;
  VOID* GetIoSpaceMap;
  VOID* Dispatch;
  VOID* Schedule;
  VOID* Trust;
  VOID* ProcessFirmwareVolume;
  VOID* SetMemorySpaceCapabilities;
};
static_assert(sizeof(DXE_SERVICES) == 24 + 18 * 8);
// The 24-byte header and four pointers come before it: 24 + 4 * 8 = 56.
static_assert(offsetof(DXE_SERVICES, GetMemorySpaceDescriptor) == 56);
