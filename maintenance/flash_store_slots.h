// The FlashStoreAccess slots that are long enough for files of their own.
#pragma once

#include "maintenance/store_access.h"

EFI_STATUS FlashBeginRewrite(const StoreAccessOps* ops, UINT8* image, UINT64 size);
EFI_STATUS FlashEndRewrite(const StoreAccessOps* ops, BOOLEAN failed, UINT8* image);
EFI_STATUS FlashVerifyMedium(const StoreAccessOps* ops, UINT8* image);
EFI_STATUS FlashLoad(const StoreAccessOps* ops, UINT8* image, UINT64 size, BOOLEAN readOnly,
                     UINT32* headerSize);
