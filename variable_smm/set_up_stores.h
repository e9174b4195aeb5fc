// The stores in SMRAM, as start-up builds them.
#pragma once

#include "uefi/dxe_services.h"
#include "uefi/efi_status.h"

// The scratch pool, the main store with its defaults stores, the volatile
// store, and the scratch pool re-sized to the largest store. *flashRegion
// receives the range that holds the NVRAM regions, as OpenMainStore fills it.
//   EFI_OUT_OF_RESOURCES   an allocation failed
//   EFI_SECURITY_VIOLATION the hand-off block lies in SMRAM
//   otherwise OpenMainStore's error
[[nodiscard]] EFI_STATUS SetUpStores(EFI_GCD_MEMORY_SPACE_DESCRIPTOR* flashRegion);
