// Keeping the non-SMM store copies in step with the SMM images.
#include "services/store_mirror.h"

#include "base/base_memory.h"
#include "base/speculation_barrier.h"
#include "services/services_state.h"
#include "services/set_variable_parameters.h"
#include "store/changed_ranges.h"
#include "store/driver_flags.h"
#include "store/state_block.h"
#include "store/store_state.h"
#include "uefi/variable_attributes.h"

namespace {

// SyncFlags lies in memory that the non-SMM driver reads and writes at the
// same time; every access is a real one.
volatile UINT8* SyncBytes() { return gServices.Mirror.SyncFlags; }

bool CopiesMatchStores() {
  const StoreMirror& mirror = gServices.Mirror;
  const VariableStore* main = gStateBlock.MainStore;
  const VariableStore* volatileStore = gStateBlock.VolatileStore;
  return main != nullptr && volatileStore != nullptr && main->Size == mirror.MainCopySize &&
         volatileStore->Size == mirror.VolatileCopySize &&
         main->HeaderSize == mirror.MainHeaderSize;
}

// Brings the copy up to date: the ranges that changed since the last refresh,
// or the whole image when they are not known. The copy then equals the image.
void CopyChanges(UINT8* copy, UINT64 size, const UINT8* image, ChangedRanges* changes) {
  if (changes->Tracked == 0) {
    CopyMem(copy, image, size);
  } else {
    for (UINT32 i = 0; i < changes->Count; ++i) {
      const UINT64 start = changes->Start[i];
      const UINT64 end = changes->End[i] < size ? changes->End[i] : size;
      if (start < end) CopyMem(copy + start, image + start, end - start);
    }
  }
  RestartChangedRanges(changes);
}

void RefreshOne(UINT8 refreshedBit, UINT8* copy, UINT64 size, const UINT8* image,
                ChangedRanges* changes) {
  volatile UINT8* sync = SyncBytes();
  sync[1] = static_cast<UINT8>(sync[1] | refreshedBit);
  // The copy must not move ahead of the flag that announces it (x86 keeps
  // stores in order by itself).
  CompilerBarrier();
  if (copy != nullptr && image != nullptr) CopyChanges(copy, size, image, changes);
}

}  // namespace

void RefreshStoreMirror(bool copyMain, bool copyVolatile) {
  StoreMirror& mirror = gServices.Mirror;
  if (gDriverFlags.MirrorDisabled != 0 || SyncBytes() == nullptr) return;
  if (!CopiesMatchStores()) {
    gDriverFlags.MirrorDisabled = 1;
    SyncBytes()[0] = 1;
    return;
  }
  if (copyMain) {
    RefreshOne(MIRROR_MAIN_REFRESHED, mirror.MainCopy, mirror.MainCopySize,
               gStateBlock.MainStore->Base, &gStoreState.MainChanges);
  }
  if (copyVolatile) {
    RefreshOne(MIRROR_VOLATILE_REFRESHED, mirror.VolatileCopy, mirror.VolatileCopySize,
               gStateBlock.VolatileStore->Base, &gStoreState.VolatileChanges);
  }
}

void RefreshMirrorAfterWrite(UINT32 Attributes, UINTN DataSize) {
  if (gDriverFlags.MirrorDisabled != 0 || SyncBytes() == nullptr) return;
  if (SyncBytes()[0] != 0) {
    gDriverFlags.MirrorDisabled = 1;
    return;
  }
  // A delete may have hit either store. (IsDeleteRequest also covers a call
  // without BOOTSERVICE_ACCESS.)
  if (IsDeleteRequest(Attributes, DataSize)) {
    RefreshStoreMirror(true, true);
  } else if ((Attributes & EFI_VARIABLE_NON_VOLATILE) != 0) {
    RefreshStoreMirror(true, false);
  } else {
    RefreshStoreMirror(false, true);
  }
}
