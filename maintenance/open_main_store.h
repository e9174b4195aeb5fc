// The main store as start-up opens it.
#pragma once

#include "maintenance/nvram_hand_off.h"
#include "uefi/dxe_services.h"
#include "uefi/efi_status.h"

// Opens the main store (from flash with a hand-off block, else an empty
// memory-only store of NVRAM_DEFAULT_STORE_SIZE), applies the defaults when
// asked or when it lacks "StdDefaults", and builds StoreList. The scratch pool
// exists already. *flashRegion receives the memory-space range that holds the
// block's regions; base and length 0 ("unknown") without a block, when the
// look-up fails or when the regions do not lie within the range.
//   EFI_INVALID_PARAMETER  a block with NvramAddress or NvramSize 0
//   EFI_OUT_OF_RESOURCES   no SMRAM pages for the image
//   EFI_NOT_FOUND          no flash service or device
//   otherwise Load's error; EFI_SUCCESS (Load's warnings are not errors)
[[nodiscard]] EFI_STATUS OpenMainStore(NvramHandOffBlock* block,
                                       EFI_GCD_MEMORY_SPACE_DESCRIPTOR* flashRegion);
