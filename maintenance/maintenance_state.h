// What the maintenance layer keeps between calls: the main store's flash access,
// where each defaults store was opened from, the copy whose extra copies are
// running, and the memory-space range that holds the NVRAM regions. Reset at
// every boot; nothing of it survives one.
#pragma once

#include "maintenance/defaults_origins.h"
#include "maintenance/flash_store_access.h"
#include "maintenance/store_copy.h"
#include "uefi/dxe_services.h"

struct MaintenanceState {
  FlashStoreAccess FlashStore;  // the one instance; filled when the main store opens
  DefaultsOrigins Origins;      // of the defaults stores in StoreList
  CopyInProgress Copy;
  // The range that start-up looked up for the NVRAM regions; base and length 0
  // mean "unknown", and then no new region is accepted by the NVRAM update
  // service.
  EFI_GCD_MEMORY_SPACE_DESCRIPTOR FlashRegion;
  // Bytes allocated for the main store image once a store move replaced it;
  // 0 while it is the image that start-up allocated for the store's Size.
  UINT64 MainImageCapacity;
};

extern MaintenanceState gMaintenance;
