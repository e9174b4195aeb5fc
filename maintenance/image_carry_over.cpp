// UpdateFromImage's store work: the caller's image described as a temporary
// memory store, the essential variables copied into it, then an optional rewrite.
#include "maintenance/image_carry_over.h"

#include "base/base_memory.h"
#include "maintenance/hook_lists.h"
#include "maintenance/keep_filters.h"
#include "maintenance/memory_store_access.h"
#include "maintenance/region_state.h"
#include "maintenance/store_copy.h"
#include "maintenance/store_rewrite.h"
#include "store/state_block.h"
#include "store/store_header.h"
#include "store/store_navigation.h"

namespace {

// True when [a, a + aSize) and [b, b + bSize) share a byte; neither range wraps.
bool Overlaps(UINTN a, UINT64 aSize, UINTN b, UINT64 bSize) {
  return a < b + bSize && b < a + aSize;
}

// The caller's buffer must neither wrap nor lie over memory this driver owns:
// the copy writes into it, and the rewrite reads from it while it writes the
// main store.
bool IsForeignBuffer(const UINT8* image, UINT64 imageSize) {
  const UINTN start = AddressOf(image);
  if (imageSize > ~UINTN{0} - start) return false;
  const VariableStateBlock& state = gStateBlock;
  const VariableStore* main = state.MainStore;
  if (main != nullptr && Overlaps(start, imageSize, AddressOf(main->Base), main->Size)) {
    return false;
  }
  return state.ScratchPoolBase == nullptr ||
         !Overlaps(start, imageSize, AddressOf(state.ScratchPoolBase), state.ScratchPoolSize);
}

}  // namespace

EFI_STATUS CarryOverIntoImage(UINT8* image, UINT64 imageSize, bool apply) {
  VariableStore* main = gStateBlock.MainStore;
  if (image == nullptr || imageSize == 0) return EFI_INVALID_PARAMETER;
  if (main == nullptr) return EFI_NOT_READY;
  if (apply && imageSize != main->Size) return EFI_BAD_BUFFER_SIZE;
  if (!IsForeignBuffer(image, imageSize)) return EFI_SECURITY_VIOLATION;

  const UINT32 volumeHeader = GetStoreHeaderSize(image, imageSize);
  if (volumeHeader == 0 || ImageVolumeLength(image) != imageSize) return EFI_VOLUME_CORRUPTED;
  // Both headers and the first GUID table entry must fit, or the navigation
  // of the temporary store would reach outside the buffer.
  const UINT64 headers = UINT64{volumeHeader} + FFS_FILE_HEADER_SIZE;
  if (imageSize < headers + GUID_TABLE_ENTRY_SIZE) return EFI_VOLUME_CORRUPTED;
  // Checked before anything is copied, so that a refusal leaves the buffer as it was.
  if (apply && main->Ops == nullptr) return EFI_UNSUPPORTED;

  VariableStore target{};
  target.Base = image;
  target.Size = imageSize;
  target.HeaderSize = static_cast<UINT32>(headers);
  target.Flags = main->Flags;
  target.Ops = &MemoryStoreAccess;
  InitStoreNavigation(&target);
  FinishStoreScan(&target);

  const EFI_STATUS copied = CopyStoreVariables(main, &target, KeepListFilter, RecoveryKeepFilters,
                                               RunRecoveryExtraCopies);
  if (EFI_ERROR(copied) || !apply) return copied;
  // A fresh image of the main store receives every variable of the caller's
  // image; RewriteStore re-points the defaults stores and rebuilds the name cache.
  return RewriteStore(main, &target, main->Ops);
}
