// The StoreAccessOps instance of the main store on flash.
#pragma once

#include "platform/flash_service.h"
#include "store/store_access_ops.h"

// The main store on flash, with its one or two regions. The nine slots come
// first so that the instance is used wherever a StoreAccessOps is.
struct FlashStoreAccess {
  StoreAccessOps Ops;
  UINT64 AlternateRegion;  // flash address of the second region; 0 with one region
  INT64 FlashOffset;       // CurrentRegion minus the memory image address
  UINT64 CurrentRegion;    // flash address of the region in use
  FlashDevice* Device;
};
static_assert(offsetof(FlashStoreAccess, Ops) == 0);
static_assert(offsetof(FlashStoreAccess, AlternateRegion) == 72);
static_assert(offsetof(FlashStoreAccess, Device) == 96);

// The slots with zero region fields; the main-store set-up copies it into the
// one instance and fills in the regions and the device.
extern const FlashStoreAccess FlashStoreAccessTemplate;
