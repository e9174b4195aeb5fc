// The steps of a store move: room for the new size, the new regions checked,
// the old contents saved, the new store loaded, the essentials carried over;
// a failed load puts everything back.
#include "maintenance/store_move.h"

#include "base/base_memory.h"
#include "maintenance/hook_lists.h"
#include "maintenance/keep_filters.h"
#include "maintenance/maintenance_state.h"
#include "maintenance/store_copy.h"
#include "maintenance/store_move_checks.h"
#include "maintenance/store_rewrite.h"
#include "platform/platform_services.h"
#include "store/name_cache.h"
#include "store/scratch_pool.h"
#include "store/state_block.h"
#include "store/store_navigation.h"

namespace {

constexpr UINT8 kDefaultsFlags = STORE_NON_VOLATILE | STORE_DEFAULTS | STORE_CHECK_EARLIER;

// What the move changes, as it was before.
struct MainStoreBefore {
  UINT8* Base;
  UINT64 Size;
  UINT32 HeaderSize;
  UINT64 Capacity;
  UINT64 CurrentRegion;
  UINT64 AlternateRegion;
  INT64 FlashOffset;
};

UINT64 MainImageCapacity(const VariableStore* main) {
  return gMaintenance.MainImageCapacity != 0 ? gMaintenance.MainImageCapacity : main->Size;
}

// Replaces the scratch pool by one of `poolSize` bytes. When that memory is
// not there, the pool of the former size is taken again.
bool GrowScratchPool(UINT64 poolSize) {
  VariableStateBlock& state = gStateBlock;
  const UINT64 former = state.ScratchPoolSize;
  if (poolSize > UINT32_MAX) return false;
  if (state.ScratchPoolBase != nullptr) PlatformFreePages(state.ScratchPoolBase, former);
  void* pool = nullptr;
  if (!EFI_ERROR(PlatformAllocatePages(poolSize, &pool))) {
    state.ScratchPoolBase = static_cast<UINT8*>(pool);
    state.ScratchPoolSize = static_cast<UINT32>(poolSize);
    return true;
  }
  if (EFI_ERROR(PlatformAllocatePages(former, &pool))) {
    // Without a pool every operation that needs a slot fails cleanly.
    state.ScratchPoolBase = nullptr;
    state.ScratchPoolSize = 0;
    return false;
  }
  state.ScratchPoolBase = static_cast<UINT8*>(pool);
  return false;
}

// A larger image for the main store and a scratch pool of three slots of
// that size; `*image` stays null when the present image is large enough.
EFI_STATUS MakeRoomFor(UINT64 size, const VariableStore* main, UINT8** image) {
  *image = nullptr;
  if (size > MainImageCapacity(main)) {
    void* pages = nullptr;
    if (EFI_ERROR(PlatformAllocatePages(size, &pages))) return EFI_UNSUPPORTED;
    *image = static_cast<UINT8*>(pages);
  }
  if (size > UINT32_MAX / SCRATCH_SLOT_COUNT) {
    if (*image != nullptr) PlatformFreePages(*image, size);
    return EFI_UNSUPPORTED;
  }
  if (SCRATCH_SLOT_COUNT * size > gStateBlock.ScratchPoolSize &&
      !GrowScratchPool(SCRATCH_SLOT_COUNT * size)) {
    if (*image != nullptr) PlatformFreePages(*image, size);
    return EFI_UNSUPPORTED;
  }
  return EFI_SUCCESS;
}

// Points the defaults views that lay in the image at `oldBase` at the start of
// the main store's present image, so that RepointDefaultsStores re-opens them
// there even when the image moved or shrank below them.
void RetargetDefaultsViews(const UINT8* oldBase, UINT64 oldSize) {
  VariableStateBlock& state = gStateBlock;
  const UINTN start = AddressOf(oldBase);
  for (UINT32 i = 0; i < state.StoreCount; ++i) {
    VariableStore* entry = &state.StoreList[i];
    const UINTN base = AddressOf(entry->Base);
    if (entry->Flags == kDefaultsFlags && base >= start && base - start <= oldSize) {
      entry->Base = state.MainStore->Base;
      entry->Size = 0;
      InitStoreNavigation(entry);
    }
  }
}

// A failed load: the old size, image, descriptor and regions again. A larger
// image that was taken is given up, the old one was not touched; otherwise
// the load overwrote the old image, which the saved copy restores.
void RestoreMainStore(VariableStore* main, const MainStoreBefore& before,
                      const VariableStore& saved, UINT8* newImage, UINT64 newSize) {
  FlashStoreAccess& flash = gMaintenance.FlashStore;
  flash.CurrentRegion = before.CurrentRegion;
  flash.AlternateRegion = before.AlternateRegion;
  flash.FlashOffset = before.FlashOffset;
  if (newImage != nullptr) PlatformFreePages(newImage, newSize);
  main->Base = before.Base;
  main->Size = before.Size;
  main->HeaderSize = before.HeaderSize;
  gMaintenance.MainImageCapacity = before.Capacity;
  if (newImage == nullptr) CopyMem(main->Base, saved.Base, before.Size);
  InitStoreNavigation(main);
  FinishStoreScan(main);
}

}  // namespace

EFI_STATUS MoveMainStore(UINT64 newStore, UINT64 newBackup, UINT64 size, bool* moved) {
  *moved = false;
  VariableStore* main = gStateBlock.MainStore;
  FlashStoreAccess& flash = gMaintenance.FlashStore;
  if (main == nullptr || main->Ops != &flash.Ops) return EFI_UNSUPPORTED;
  if (size == 0) return EFI_INVALID_PARAMETER;
  if (!NewRegionsFit(gMaintenance.FlashRegion, newStore, newBackup, size)) {
    return EFI_SECURITY_VIOLATION;
  }

  // The regions are checked before any memory is taken for the new size, so
  // that a refusal changes nothing.
  const UINT64 slotSize = ScratchSlotSize();
  auto* slot = static_cast<UINT8*>(AcquireScratch(slotSize));
  if (slot == nullptr) return EFI_SECURITY_VIOLATION;
  const bool holdsStore =
      NewRegionsHoldStore(flash.Device, newStore, newBackup, size, slot, slotSize);
  ReleaseScratch(slot);
  if (!holdsStore) return EFI_SECURITY_VIOLATION;

  UINT8* newImage = nullptr;
  EFI_STATUS status = MakeRoomFor(size, main, &newImage);
  if (EFI_ERROR(status)) return status;
  const auto giveUpImage = [&]() {
    if (newImage != nullptr) PlatformFreePages(newImage, size);
  };

  // The old contents are saved before anything changes, so that a failure
  // here leaves the driver as it was.
  VariableStore saved;
  status = CreateMemoryStore(&saved, main->Size, main->HeaderSize, main->Flags);
  if (EFI_ERROR(status)) {
    giveUpImage();
    return status;
  }
  CopyMem(saved.Base, main->Base, main->Size);
  InitStoreNavigation(&saved);
  FinishStoreScan(&saved);

  const MainStoreBefore before{main->Base,          main->Size,
                               main->HeaderSize,    MainImageCapacity(main),
                               flash.CurrentRegion, flash.AlternateRegion,
                               flash.FlashOffset};
  flash.CurrentRegion = newStore;
  flash.AlternateRegion = newBackup;
  if (newImage != nullptr) main->Base = newImage;
  // Kept explicitly: a smaller store keeps the larger allocation.
  gMaintenance.MainImageCapacity = newImage != nullptr ? size : before.Capacity;
  main->Size = size;
  // Load reads only the new regions and writes, if at all, only them: the old
  // regions on flash stay as they were, and a power cut from here on leaves
  // the platform's hand-off block naming a whole store.
  status = main->Ops->Load(main->Ops, main->Base, size, 0, &main->HeaderSize);
  if (EFI_ERROR(status)) {
    RestoreMainStore(main, before, saved, newImage, size);
    ReleaseScratch(saved.Base);
    NameCacheRebuild();
    return status;
  }
  *moved = true;
  InitStoreNavigation(main);
  FinishStoreScan(main);

  // What the new image holds wins; only what it lacks comes over.
  const EFI_STATUS copied = CopyStoreVariables(&saved, main, KeepListFilter, RecoveryKeepFilters,
                                               RunRecoveryExtraCopies);
  ReleaseScratch(saved.Base);
  RetargetDefaultsViews(before.Base, before.Size);
  AfterStoreRewrite(main);
  if (newImage != nullptr) PlatformFreePages(before.Base, before.Capacity);
  return copied;
}
