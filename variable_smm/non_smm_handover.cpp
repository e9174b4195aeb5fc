/*
 * Takes over the state that the non-SMM variable driver left in ordinary memory. The mailbox
 * supplies three addresses; ReadNonSmmStores follows one of them through the state block to two
 * store descriptors, and the resulting bases and sizes feed FillStoreMirror and can serve
 * AdoptStoreCopy. Addresses are checked against SMRAM at the step that uses them, so a value
 * returned by one function is still unconfirmed for the next. The mirror ends up in
 * gServices.Mirror, or stays empty with gDriverFlags.MirrorDisabled set.
 */
#include "variable_smm/non_smm_handover.h"

#include "services/services_state.h"
#include "services/store_mirror.h"
#include "store/store_navigation.h"
#include "variable_smm/outside_smram.h"
#include "base/base_memory.h"
#include "platform/platform_state.h"
#include "store/driver_flags.h"
#include "store/nvram_guids.h"
#include "store/state_block.h"

namespace {

constexpr CHAR16 kMailboxName[] = u"NvramMailBox";
// The foreign state block is read with this driver's own VariableStateBlock layout, so moving
// MainStore there also changes what is read here.
constexpr UINT64 kMainDescriptorField = offsetof(VariableStateBlock, MainStore);
constexpr UINT64 kSyncByteCount = 2;

template <typename T>
T* At(UINT64 address) {
  return reinterpret_cast<T*>(static_cast<UINTN>(address));
}

// Copies one descriptor's fields into SMRAM once its bytes are confirmed.
EFI_STATUS ReadDescriptor(UINT64 address, UINT64* base, UINT64* size, UINT32* headerSize) {
  if (address == 0) return EFI_INVALID_PARAMETER;
  if (!LiesOutsideSmram(address, sizeof(VariableStore))) return EFI_SECURITY_VIOLATION;
  // The fields are taken from one local snapshot. Base and Size go back as plain numbers: the
  // range they describe is confirmed later, by FillStoreMirror or AdoptStoreCopy.
  VariableStore copy;
  CopyMem(&copy, At<VariableStore>(address), sizeof(copy));
  *base = AddressOf(copy.Base);
  *size = copy.Size;
  if (headerSize != nullptr) *headerSize = copy.HeaderSize;
  return EFI_SUCCESS;
}

}  // namespace

EFI_STATUS ReadNvramMailbox(NvramMailbox* mailbox) {
  EFI_SYSTEM_TABLE* system = gPlatform.SystemTable;
  if (system == nullptr || system->RuntimeServices == nullptr ||
      system->RuntimeServices->GetVariable == nullptr) {
    return EFI_NOT_READY;
  }
  ZeroMem(mailbox, sizeof(*mailbox));
  // Holds the buffer's capacity going in and the value's length coming out. A value over 24 bytes
  // fails inside GetVariable; a shorter one succeeds there and is caught by the comparison below.
  UINTN size = sizeof(*mailbox);
  const EFI_STATUS status = system->RuntimeServices->GetVariable(
      const_cast<CHAR16*>(kMailboxName), const_cast<EFI_GUID*>(&VendorNvramGuid), nullptr, &size,
      mailbox);
  if (EFI_ERROR(status)) return status;
  // A shorter value would leave fields that the driver then trusts as addresses.
  return size == sizeof(*mailbox) ? EFI_SUCCESS : EFI_INVALID_PARAMETER;
}

void DeleteNvramMailbox() {
  EFI_SYSTEM_TABLE* system = gPlatform.SystemTable;
  if (system == nullptr || system->RuntimeServices == nullptr ||
      system->RuntimeServices->SetVariable == nullptr) {
    return;
  }
  // Nothing depends on the delete: a mailbox left behind only lets a second
  // load of the driver get further before it fails.
  (void)system->RuntimeServices->SetVariable(const_cast<CHAR16*>(kMailboxName),
                                             const_cast<EFI_GUID*>(&VendorNvramGuid), 0, 0, nullptr);
}

EFI_STATUS ReadNonSmmStores(const NvramMailbox& mailbox, NonSmmStores* stores) {
  const UINT64 block = mailbox.NonSmmState;
  // The second test keeps the addition below from wrapping round to a low address.
  if (block == 0 || block > UINT64_MAX - kMainDescriptorField) return EFI_INVALID_PARAMETER;
  const UINT64 fields = block + kMainDescriptorField;
  // Two adjacent pointers, 16 bytes: the main store's descriptor address, then the volatile
  // store's.
  if (!LiesOutsideSmram(fields, 2 * sizeof(UINT64))) return EFI_SECURITY_VIOLATION;
  UINT64 descriptor[2];
  CopyMem(descriptor, At<UINT64>(fields), sizeof(descriptor));
  EFI_STATUS status =
      ReadDescriptor(descriptor[0], &stores->MainBase, &stores->MainSize, &stores->MainHeaderSize);
  if (EFI_ERROR(status)) return status;
  // A failure here leaves the main fields already filled, so stores is complete only on
  // EFI_SUCCESS.
  return ReadDescriptor(descriptor[1], &stores->VolatileBase, &stores->VolatileSize, nullptr);
}

void FillStoreMirror(const NvramMailbox& mailbox, const NonSmmStores& stores) {
  StoreMirror& mirror = gServices.Mirror;
  // Cleared first, so that giving up below leaves no stale pointers or sizes in the mirror.
  ZeroMem(&mirror, sizeof(mirror));
  const bool syncUsable = mailbox.SyncFlags != 0 && LiesOutsideSmram(mailbox.SyncFlags, kSyncByteCount);
  const bool copiesUsable = LiesOutsideSmram(stores.MainBase, stores.MainSize) &&
                            LiesOutsideSmram(stores.VolatileBase, stores.VolatileSize);
  // The mirror is all or nothing: one refused range gives up both copies.
  if (!syncUsable || !copiesUsable) {
    gDriverFlags.MirrorDisabled = 1;
    // Tell the non-SMM side its copies will not be kept, where that is safe.
    if (syncUsable) *At<volatile UINT8>(mailbox.SyncFlags) = 1;
    return;
  }
  mirror.SyncFlags = At<UINT8>(mailbox.SyncFlags);
  mirror.MainCopy = At<UINT8>(stores.MainBase);
  mirror.MainCopySize = stores.MainSize;
  mirror.MainHeaderSize = stores.MainHeaderSize;
  mirror.VolatileCopy = At<UINT8>(stores.VolatileBase);
  mirror.VolatileCopySize = stores.VolatileSize;
}

EFI_STATUS AdoptStoreCopy(VariableStore* store, UINT64 base, UINT64 size) {
  // Equal sizes keep the copy within the buffer at store->Base, which is not reallocated.
  if (store->Size != size) return EFI_INVALID_PARAMETER;
  if (!LiesOutsideSmram(base, size)) return EFI_SECURITY_VIOLATION;
  CopyMem(store->Base, At<UINT8>(base), static_cast<UINTN>(size));
  // The scan must follow the copy, since the variables found earlier belonged to the overwritten
  // image.
  InitStoreNavigation(store);
  FinishStoreScan(store);
  return EFI_SUCCESS;
}

EFI_STATUS SignalHandlerReady(const NvramMailbox& mailbox) {
  if (mailbox.HandlerReadyCallback == 0) return EFI_INVALID_PARAMETER;
  // A "callback" inside SMRAM would be a jump to a place of the caller's choosing.
  if (!LiesOutsideSmram(mailbox.HandlerReadyCallback, 1)) return EFI_SECURITY_VIOLATION;
  using HandlerReady = EFI_STATUS(EFIAPI*)();
  return reinterpret_cast<HandlerReady>(static_cast<UINTN>(mailbox.HandlerReadyCallback))();
}
