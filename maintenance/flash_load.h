// The FlashStoreAccess slots that load the main store from flash and check
// its image against flash.
#pragma once

#include "store/store_access_ops.h"

EFI_STATUS FlashVerifyMedium(const StoreAccessOps* ops, UINT8* image);
EFI_STATUS FlashLoad(const StoreAccessOps* ops, UINT8* image, UINT64 size, BOOLEAN readOnly,
                     UINT32* headerSize);
