// The platform's flash driver, as this system uses it: FlashServiceProtocol hands
// out one FlashDevice, through which the NVRAM regions are read, erased and
// programmed. Addresses are flash addresses; Erase works on 4 KiB blocks.
#pragma once

#include "uefi/efi_guid.h"
#include "uefi/efi_status.h"

inline constexpr EFI_GUID FlashServiceProtocolGuid = MakeGuid("00FED7C6-AD32-4793-8194-D2D241A33F10");

inline constexpr UINTN FLASH_BLOCK_SIZE = 4096;

struct FlashDevice {
  EFI_STATUS(EFIAPI* Read)(UINT64 address, UINTN size, void* buffer);
  // Sets to 0xFF every byte of each 4 KiB block that the range touches.
  EFI_STATUS(EFIAPI* Erase)(UINT64 address, UINTN size);
  // Programs the bytes: bits can only go from 1 to 0.
  EFI_STATUS(EFIAPI* Write)(UINT64 address, UINTN size, const void* buffer);
  VOID* Reserved;  // never called by this system
  EFI_STATUS(EFIAPI* EnableWrites)();
  EFI_STATUS(EFIAPI* DisableWrites)();
};
static_assert(sizeof(FlashDevice) == 48);

struct FlashServiceProtocol {
  EFI_STATUS(EFIAPI* GetFlashDevice)(FlashDevice** device);
};
static_assert(sizeof(FlashServiceProtocol) == 8);
