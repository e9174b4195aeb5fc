// The update service's interface: the image carry-over and the store move run
// in the maintenance layer; here the non-SMM copies are refreshed afterwards.
#include "variable_smm/nvram_update_protocol.h"

#include "maintenance/image_carry_over.h"
#include "maintenance/store_move.h"
#include "services/store_mirror.h"
#include "store/changed_ranges.h"

namespace {

EFI_STATUS EFIAPI UpdateFromImage(NvramUpdateProtocol*, VOID* Image, UINT64 ImageSize,
                                  BOOLEAN Apply) {
  const bool apply = Apply != 0;
  const EFI_STATUS status = CarryOverIntoImage(static_cast<UINT8*>(Image), ImageSize, apply);
  // A rewritten main store must not leave the non-SMM copy showing the old one.
  if (apply && !EFI_ERROR(status)) {
    NoteEveryStoreImageChanged();
    RefreshStoreMirror(true, false);
  }
  return status;
}

EFI_STATUS EFIAPI MoveStore(NvramUpdateProtocol*, UINT64 NewStoreAddress, UINT64 NewBackupAddress,
                            UINT64 NewSize) {
  bool moved = false;
  const EFI_STATUS status = MoveMainStore(NewStoreAddress, NewBackupAddress, NewSize, &moved);
  // A new size gives the non-SMM copies up; otherwise they show the new store.
  if (moved) {
    NoteEveryStoreImageChanged();
    RefreshStoreMirror(true, true);
  }
  return status;
}

}  // namespace

constinit NvramUpdateProtocol gNvramUpdateProtocol{&UpdateFromImage, &MoveStore};
