// Opening the main store at start-up: from the flash regions that the hand-off
// block names, or as an empty memory-only store when there is none.
#include "maintenance/open_main_store.h"

#include "base/base_memory.h"
#include "maintenance/defaults_rebuild_filter.h"
#include "maintenance/flash_store_access.h"
#include "maintenance/maintenance_state.h"
#include "maintenance/memory_store_access.h"
#include "maintenance/rebuild_from_defaults.h"
#include "maintenance/store_list_build.h"
#include "maintenance/torn_link_repair.h"
#include "platform/boot_services.h"
#include "platform/platform_services.h"
#include "store/nvram_guids.h"
#include "store/state_block.h"
#include "store/store_navigation.h"

namespace {

// True when a region of `size` bytes at `address` ends within the range of the
// descriptor; computed without adding, so no address can wrap.
bool EndsWithinRange(UINT64 address, UINT64 size, const EFI_GCD_MEMORY_SPACE_DESCRIPTOR& range) {
  if (range.BaseAddress > UINT64_MAX - range.Length) return false;
  const UINT64 rangeEnd = range.BaseAddress + range.Length;
  return address <= rangeEnd && size <= rangeEnd - address;
}

// Looks up the memory-space range of the block's regions into `descriptor`,
// with base and length 0 when the look-up fails or the regions do not fit in
// the range.
void DescribeFlashRegion(const NvramHandOffBlock& block,
                         EFI_GCD_MEMORY_SPACE_DESCRIPTOR& descriptor) {
  const EFI_STATUS status = PlatformGetMemorySpaceDescriptor(block.NvramAddress, &descriptor);
  const bool fits = !EFI_ERROR(status) &&
                    EndsWithinRange(block.NvramAddress, block.NvramSize, descriptor) &&
                    (block.BackupAddress == 0 ||
                     EndsWithinRange(block.BackupAddress, block.NvramSize, descriptor));
  if (!fits) {
    descriptor.BaseAddress = 0;
    descriptor.Length = 0;
  }
}

// Fills gMaintenance.FlashStore for the hand-off block's regions and loads the image.
EFI_STATUS LoadFromFlash(const NvramHandOffBlock& block, UINT8* image, UINT32* headerSize) {
  void* interface = nullptr;
  if (EFI_ERROR(PlatformLocateProtocol(&FlashServiceProtocolGuid, &interface)) ||
      interface == nullptr) {
    return EFI_NOT_FOUND;
  }
  FlashDevice* device = nullptr;
  if (EFI_ERROR(static_cast<FlashServiceProtocol*>(interface)->GetFlashDevice(&device)) ||
      device == nullptr) {
    return EFI_NOT_FOUND;
  }
  FlashStoreAccess& flash = gMaintenance.FlashStore;
  flash = FlashStoreAccessTemplate;
  flash.CurrentRegion = block.NvramAddress;
  flash.AlternateRegion = block.BackupAddress;
  flash.Device = device;
  const BOOLEAN readOnly = (gStateBlock.NvramModeFlags & NVRAM_MODE_MEMORY_ONLY) != 0 ? 1 : 0;
  return flash.Ops.Load(&flash.Ops, image, block.NvramSize, readOnly, headerSize);
}

}  // namespace

EFI_STATUS OpenMainStore(NvramHandOffBlock* block, EFI_GCD_MEMORY_SPACE_DESCRIPTOR* flashRegion) {
  VariableStateBlock& state = gStateBlock;
  UINT64 size = NVRAM_DEFAULT_STORE_SIZE;
  *flashRegion = {};
  if (block != nullptr) {
    state.NvramModeFlags = block->ModeFlags;
    if (block->NvramAddress == 0 || block->NvramSize == 0) return EFI_INVALID_PARAMETER;
    size = block->NvramSize;
    DescribeFlashRegion(*block, *flashRegion);
  } else {
    state.NvramModeFlags = NVRAM_MODE_MEMORY_ONLY;
  }

  void* pages = nullptr;
  if (EFI_ERROR(PlatformAllocatePages(size, &pages))) return EFI_OUT_OF_RESOURCES;
  auto* image = static_cast<UINT8*>(pages);
  UINT32 headerSize = 0;
  if (block != nullptr) {
    // Load's warnings (an empty store was created, flash was taken over) are
    // no reason to stop: the store is usable.
    const EFI_STATUS loaded = LoadFromFlash(*block, image, &headerSize);
    if (EFI_ERROR(loaded)) return loaded;
  } else {
    SetMem(image, size, 0xFF);
  }

  const bool memoryOnly = (state.NvramModeFlags & NVRAM_MODE_MEMORY_ONLY) != 0;
  VariableStore main{};
  main.Base = image;
  main.Size = size;
  main.Flags = STORE_NON_VOLATILE;
  main.HeaderSize = headerSize;
  main.Ops = memoryOnly ? &MemoryStoreAccess : &gMaintenance.FlashStore.Ops;
  InitStoreNavigation(&main);
  FinishStoreScan(&main);
  // A failed repair leaves the store as loaded: the torn link still ends its
  // chain at the older value, and the next failed write tries again.
  (void)RepairTornLinks(&main);

  VariableStore standard{};
  bool fromFirmwareVolume = false;
  if (OpenNestedStore(u"StdDefaults", &main, &standard) == nullptr) {
    state.NvramModeFlags |= NVRAM_MODE_APPLY_DEFAULTS;
    fromFirmwareVolume = true;
  }
  if ((state.NvramModeFlags & NVRAM_MODE_APPLY_DEFAULTS) != 0) {
    // A failed rebuild leaves the store as loaded; it is not retried this boot.
    (void)RebuildFromDefaults(&main, fromFirmwareVolume, DEFAULTS_REBUILD_MODE);
    state.NvramModeFlags &= ~NVRAM_MODE_APPLY_DEFAULTS;
    if (block != nullptr) block->ModeFlags &= ~NVRAM_MODE_APPLY_DEFAULTS;
  }
  BuildStoreList(&main);
  return EFI_SUCCESS;
}
