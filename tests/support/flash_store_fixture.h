// A main store on emulated NOR flash, booted the way the driver opens it:
// one or two regions in a flash part, the FlashStoreAccess instance filled in,
// the image and the scratch pool in emulated SMRAM, Load, then the store scan.
// Boot() can be repeated on what flash holds, as after a power cut.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/flash/emulated_flash_service.h"
#include "host/flash/nor_flash.h"
#include "host/smm/smm_platform.h"
#include "maintenance/flash_store_access.h"
#include "maintenance/maintenance_state.h"
#include "platform/platform_services.h"
#include "store/state_block.h"
#include "store/store_navigation.h"

namespace nvtest {

struct FlashStoreOptions {
  UINT64 RegionSize = 0x10000;
  bool TwoRegions = true;
  bool ReadOnly = false;
  UINTN SmramSize = UINTN{4} << 20;
};

class FlashBackedStore {
 public:
  explicit FlashBackedStore(const FlashStoreOptions& options = {})
      : options_(options),
        flash_(options.RegionSize * (options.TwoRegions ? 2 : 1)),
        service_(flash_) {
    service_.Activate();
  }

  // Flash address of the primary region, and of the backup (0 with one region).
  UINT64 PrimaryRegion() const { return flash_.Base(); }
  UINT64 BackupRegion() const { return options_.TwoRegions ? flash_.Base() + options_.RegionSize : 0; }

  // Starts the machine afresh on what flash holds: every driver global back to
  // its boot value, the regions and device bound, the store loaded and scanned
  // into StoreList[0] (MainStore). Returns Load's status.
  EFI_STATUS Boot() {
    flash_.Reboot();
    return StartDriver();
  }

  // Boot() without power-cycling the part: a power-cut sweep's operation, whose
  // part the sweep has just rebooted and armed.
  EFI_STATUS StartDriver() {
    platform_.reset();
    platform_ = std::make_unique<host::SmmPlatform>(host::SmmPlatformOptions{options_.SmramSize});
    const UINT64 size = options_.RegionSize;
    void* image = nullptr;
    void* scratch = nullptr;
    if (EFI_ERROR(PlatformAllocatePages(size, &image)) ||
        EFI_ERROR(PlatformAllocatePages(3 * size, &scratch))) {
      return EFI_OUT_OF_RESOURCES;
    }
    VariableStateBlock& state = gStateBlock;
    state.ScratchPoolBase = static_cast<UINT8*>(scratch);
    state.ScratchPoolSize = static_cast<UINT32>(3 * size);

    FlashStoreAccess& flash = gMaintenance.FlashStore;
    flash = FlashStoreAccessTemplate;
    flash.CurrentRegion = PrimaryRegion();
    flash.AlternateRegion = BackupRegion();
    flash.Device = service_.Device();

    VariableStore& store = state.StoreList[0];
    store = {};
    store.Base = static_cast<UINT8*>(image);
    store.Size = size;
    store.Flags = STORE_NON_VOLATILE;
    store.Ops = &flash.Ops;
    const EFI_STATUS status = flash.Ops.Load(&flash.Ops, store.Base, size,
                                             options_.ReadOnly ? 1 : 0, &store.HeaderSize);
    InitStoreNavigation(&store);
    FinishStoreScan(&store);
    state.StoreCount = 1;
    state.MainStore = &store;
    return status;
  }

  VariableStore* Store() { return gStateBlock.MainStore; }
  host::NorFlash& Flash() { return flash_; }
  host::EmulatedFlashService& Service() { return service_; }
  host::SmmPlatform& Platform() { return *platform_; }
  const FlashStoreOptions& Options() const { return options_; }

  // The flash bytes of the region in use, as the store image should mirror them.
  std::vector<UINT8> RegionInUse() const {
    const UINT64 region = gMaintenance.FlashStore.CurrentRegion;
    auto bytes = flash_.Bytes(region, options_.RegionSize);
    return {bytes.begin(), bytes.end()};
  }

 private:
  FlashStoreOptions options_;
  host::NorFlash flash_;
  host::EmulatedFlashService service_;
  std::unique_ptr<host::SmmPlatform> platform_;
};

}  // namespace nvtest
