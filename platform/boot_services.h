// The boot-time services that start-up uses before SMM is locked: the system
// and SMM configuration tables, the DXE memory-space map, and the firmware
// volumes that carry the build-time defaults.
#pragma once

#include "uefi/dxe_services.h"
#include "uefi/firmware_volume2.h"

// The table stored under `guid` in the system configuration table, or null.
void* PlatformFindSystemTable(const EFI_GUID* guid);

// The table stored under `guid` in the SMM configuration table, or null.
void* PlatformFindSmmTable(const EFI_GUID* guid);

// DXE services GetMemorySpaceDescriptor.
//   EFI_NOT_FOUND  no DXE services table is published; otherwise its status
[[nodiscard]] EFI_STATUS PlatformGetMemorySpaceDescriptor(EFI_PHYSICAL_ADDRESS address,
                                                          EFI_GCD_MEMORY_SPACE_DESCRIPTOR* out);

// Reads instance 0 of the `sectionType` sections of file `fileGuid` from the
// first firmware volume that has it, into boot-services pool that the service
// allocates (release it with PlatformFreeBootPool).
//   EFI_NOT_READY  no boot services are bound
//   otherwise LocateHandleBuffer's error, or the last ReadSection error
[[nodiscard]] EFI_STATUS PlatformReadFirmwareSection(const EFI_GUID* fileGuid,
                                                     EFI_SECTION_TYPE sectionType, void** buffer,
                                                     UINTN* size);

// Boot-services FreePool; a null buffer is ignored.
void PlatformFreeBootPool(void* buffer);
