// The FlashStoreAccess slots that begin and end a rewrite of the main store.
#pragma once

#include "store/store_access_ops.h"

EFI_STATUS FlashBeginRewrite(const StoreAccessOps* ops, UINT8* image, UINT64 size);
EFI_STATUS FlashEndRewrite(const StoreAccessOps* ops, BOOLEAN failed, UINT8* image);
