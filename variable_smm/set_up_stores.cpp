// The stores in SMRAM: the scratch pool, the main store with its defaults
// stores, the volatile store, the name cache, and the scratch pool sized for
// the largest store.
#include "variable_smm/set_up_stores.h"

#include "maintenance/memory_store_access.h"
#include "maintenance/open_main_store.h"
#include "store/store_navigation.h"
#include "variable_smm/nvram_hand_off_search.h"
#include "base/base_memory.h"
#include "platform/platform_services.h"
#include "store/name_cache.h"
#include "store/state_block.h"

namespace {

constexpr UINT64 kSmallestBaseSize = 0x10000;
constexpr UINT64 kVolatileStoreSize = 0x10000;

// Three equal slots, each large enough for a whole store image.
EFI_STATUS AllocateScratchPool(UINT64 slotSize) {
  const UINT64 poolSize = 3 * slotSize;
  void* pool = nullptr;
  if (poolSize > UINT32_MAX || EFI_ERROR(PlatformAllocatePages(poolSize, &pool))) {
    return EFI_OUT_OF_RESOURCES;
  }
  gStateBlock.ScratchPoolBase = static_cast<UINT8*>(pool);
  gStateBlock.ScratchPoolSize = static_cast<UINT32>(poolSize);
  return EFI_SUCCESS;
}

EFI_STATUS AddVolatileStore() {
  VariableStateBlock& state = gStateBlock;
  if (state.StoreCount >= MAX_STORES) return EFI_OUT_OF_RESOURCES;
  void* image = nullptr;
  if (EFI_ERROR(PlatformAllocatePages(kVolatileStoreSize, &image))) return EFI_OUT_OF_RESOURCES;
  SetMem(image, kVolatileStoreSize, 0xFF);
  VariableStore* store = &state.StoreList[state.StoreCount];
  ZeroMem(store, sizeof(*store));
  store->Base = static_cast<UINT8*>(image);
  store->Size = kVolatileStoreSize;
  store->Ops = &MemoryStoreAccess;
  InitStoreNavigation(store);
  ++state.StoreCount;
  state.VolatileStore = store;
  return EFI_SUCCESS;
}

// The name cache's node pool, in pages of SMRAM. Without it the driver runs
// without the cache: every lookup scans, which is slower and no less correct.
void AddNameCache() {
  void* pool = nullptr;
  if (EFI_ERROR(PlatformAllocatePages(NAME_CACHE_POOL_SIZE, &pool))) return;
  NameCacheEnable(pool, NAME_CACHE_POOL_SIZE);
  NameCacheRebuild();
}

// The largest store that can be rewritten (defaults stores never are).
UINT64 LargestWritableStore(UINT64 atLeast) {
  const VariableStateBlock& state = gStateBlock;
  UINT64 largest = atLeast;
  for (UINT32 i = 0; i < state.StoreCount; ++i) {
    const VariableStore& store = state.StoreList[i];
    if ((store.Flags & STORE_DEFAULTS) == 0 && store.Size > largest) largest = store.Size;
  }
  return largest;
}

}  // namespace

EFI_STATUS SetUpStores(EFI_GCD_MEMORY_SPACE_DESCRIPTOR* flashRegion) {
  NvramHandOffBlock* block = nullptr;
  EFI_STATUS status = FindNvramHandOff(&block);
  if (EFI_ERROR(status)) return status;
  UINT64 baseSize = NVRAM_DEFAULT_STORE_SIZE;
  if (block != nullptr) baseSize = block->NvramSize > kSmallestBaseSize ? block->NvramSize : kSmallestBaseSize;

  ZeroMem(&gStateBlock, sizeof(gStateBlock));
  status = AllocateScratchPool(baseSize);
  if (EFI_ERROR(status)) return status;
  status = OpenMainStore(block, flashRegion);
  if (EFI_ERROR(status)) return status;
  status = AddVolatileStore();
  if (EFI_ERROR(status)) return status;
  AddNameCache();

  const UINT64 largest = LargestWritableStore(baseSize);
  if (largest > baseSize) {
    PlatformFreePages(gStateBlock.ScratchPoolBase, gStateBlock.ScratchPoolSize);
    gStateBlock.ScratchPoolBase = nullptr;
    gStateBlock.ScratchPoolSize = 0;
    return AllocateScratchPool(largest);
  }
  return EFI_SUCCESS;
}
