// What a store move checks before it touches anything: the new regions against
// the NVRAM flash range, and the image the new region holds.
#pragma once

#include "maintenance/flash_store_access.h"
#include "uefi/dxe_services.h"

// The regions of `size` bytes at `store` and, when not 0, at `backup` lie
// within `range` (which must be known), wrap nothing and do not overlap.
bool NewRegionsFit(const EFI_GCD_MEMORY_SPACE_DESCRIPTOR& range, UINT64 store, UINT64 backup,
                   UINT64 size);

// Reads the backup area (when not 0) and the new region through `device`, in
// pieces of `slotSize` bytes at `slot`: both must be readable, the backup
// erased, and the region must hold a firmware volume whose raw file is the
// NVRAM file of exactly the rest of the region.
bool NewRegionsHoldStore(FlashDevice* device, UINT64 store, UINT64 backup, UINT64 size,
                         UINT8* slot, UINT64 slotSize);
