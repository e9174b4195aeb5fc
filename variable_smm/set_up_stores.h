// The stores in SMRAM, as start-up builds them.
#pragma once

#include "uefi/efi_status.h"

// The scratch pool, the main store with its defaults stores, the volatile
// store, and the scratch pool re-sized to the largest store.
//   EFI_OUT_OF_RESOURCES   an allocation failed
//   EFI_SECURITY_VIOLATION the hand-off block lies in SMRAM
//   otherwise OpenMainStore's error
[[nodiscard]] EFI_STATUS SetUpStores();
