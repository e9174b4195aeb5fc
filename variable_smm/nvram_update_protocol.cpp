// The update service's interface. This build carries no image update or store
// move yet: both slots refuse, so a caller never mistakes them for done.
#include "variable_smm/nvram_update_protocol.h"

namespace {

EFI_STATUS EFIAPI UpdateFromImage(NvramUpdateProtocol*, VOID*, UINT64, BOOLEAN) {
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI MoveStore(NvramUpdateProtocol*, UINT64, UINT64, UINT64) { return EFI_UNSUPPORTED; }

}  // namespace

constinit NvramUpdateProtocol gNvramUpdateProtocol{&UpdateFromImage, &MoveStore};
