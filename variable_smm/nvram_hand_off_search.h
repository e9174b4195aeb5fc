#pragma once

#include "maintenance/nvram_hand_off.h"
#include "uefi/efi_status.h"

// The data of the first GUID extension HOB named NvramHobGuid after the first
// HOB of the list, in *block; null when the list has none (or no list is
// published). The block stays where the platform put it, outside SMRAM.
//   EFI_SECURITY_VIOLATION  a HOB up to the block lies in SMRAM
[[nodiscard]] EFI_STATUS FindNvramHandOff(NvramHandOffBlock** block);
