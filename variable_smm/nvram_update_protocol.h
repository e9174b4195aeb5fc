// NvramUpdateProtocol: lets SMM code that replaces the NVRAM contents keep the
// variables that must survive. Its two slots, in this order.
#pragma once

#include "uefi/efi_status.h"

struct NvramUpdateProtocol;

using NVRAM_UPDATE_FROM_IMAGE = EFI_STATUS(EFIAPI*)(NvramUpdateProtocol* This, VOID* Image,
                                                    UINT64 ImageSize, BOOLEAN Apply);
using NVRAM_MOVE_STORE = EFI_STATUS(EFIAPI*)(NvramUpdateProtocol* This, UINT64 NewStoreAddress,
                                             UINT64 NewBackupAddress, UINT64 NewSize);

struct NvramUpdateProtocol {
  NVRAM_UPDATE_FROM_IMAGE UpdateFromImage;
  NVRAM_MOVE_STORE MoveStore;
};
static_assert(sizeof(NvramUpdateProtocol) == 16);

extern NvramUpdateProtocol gNvramUpdateProtocol;
