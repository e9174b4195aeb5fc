// The driver entry: every start-up step, in order. A failing step ends start-up
// with its status and leaves what was done so far.
#include "variable_smm/variable_smm_entry.h"

#include "maintenance/maintenance_state.h"
#include "maintenance/open_main_store.h"
#include "maintenance/store_rewrite.h"
#include "services/memory_overwrite_control.h"
#include "services/services_state.h"
#include "services/smm_ready_to_lock.h"
#include "services/variable_lock_list.h"
#include "variable_smm/non_smm_handover.h"
#include "variable_smm/outside_smram.h"
#include "base/base_memory.h"
#include "platform/comm_buffer_check.h"
#include "platform/platform_services.h"
#include "secureboot/cert_arena.h"
#include "secureboot/secure_boot_state.h"
#include "variable_smm/published_interfaces.h"
#include "store/driver_flags.h"
#include "store/name_cache.h"
#include "store/state_block.h"
#include "uefi/smm_base2.h"
#include "variable_smm/set_up_stores.h"
#include "variable_smm/smi_handler_register.h"
#include "variable_smm/smm_binding.h"

namespace {

// What the driver's library start-up does before the entry in a firmware
// image; here it runs once the SMM services are bound. Without the buffer
// check every communication request is ignored (and no outside range can be
// confirmed), so its absence is not an error here.
void RunLibraryStartUp() {
  (void)AllocateCertArena();
  (void)LocateCommBufferCheck();
}

// Taking over from the non-SMM driver: the mailbox, the mirror, the adopted
// store images.
EFI_STATUS TakeOverFromNonSmmDriver(NvramMailbox* mailbox) {
  EFI_STATUS status = ReadNvramMailbox(mailbox);
  if (EFI_ERROR(status)) return status;
  if (!CanConfirmOutsideSmram()) {
    // Nothing the mailbox points at can be confirmed to lie outside SMRAM:
    // no state block is read, no copy adopted or kept up to date, no sync
    // byte written. The mailbox is still consumed, so that a second load
    // of the driver in this boot fails as it does elsewhere.
    gDriverFlags.MirrorDisabled = 1;
    DeleteNvramMailbox();
    return EFI_SUCCESS;
  }
  NonSmmStores stores{};
  const EFI_STATUS described = ReadNonSmmStores(*mailbox, &stores);
  if (!EFI_ERROR(described)) {
    FillStoreMirror(*mailbox, stores);
  } else {
    gDriverFlags.MirrorDisabled = 1;
  }
  DeleteNvramMailbox();
  if (EFI_ERROR(described)) return described;

  VariableStateBlock& state = gStateBlock;
  status = AdoptStoreCopy(state.VolatileStore, stores.VolatileBase, stores.VolatileSize);
  if (EFI_ERROR(status)) return status;
  if ((state.NvramModeFlags & NVRAM_MODE_MEMORY_ONLY) != 0) {
    status = AdoptStoreCopy(state.MainStore, stores.MainBase, stores.MainSize);
    if (EFI_ERROR(status)) return status;
    RepointDefaultsStores();
  }
  // The adopted images replace what the name cache was built from.
  NameCacheRebuild();
  return EFI_SUCCESS;
}

EFI_STATUS AllocateLockList() {
  void* pool = nullptr;
  const EFI_STATUS status = PlatformAllocatePool(VARIABLE_LOCK_POOL_SIZE, &pool);
  if (EFI_ERROR(status)) return status;
  return InstallVariableLockPool(pool, VARIABLE_LOCK_POOL_SIZE);
}

}  // namespace

EFI_STATUS EFIAPI VariableSmmEntryPoint(EFI_HANDLE, EFI_SYSTEM_TABLE* SystemTable) {
  // Whatever cannot be bound yet is bound again before the handler is registered.
  (void)BindSmmServices(SystemTable);
  RunLibraryStartUp();

  // The flash range is kept for moving the store later.
  EFI_STATUS status = SetUpStores(&gMaintenance.FlashRegion);
  if (EFI_ERROR(status)) return status;
  // Without the signature service authenticated writes are refused; nothing
  // else of start-up depends on the secure boot state.
  InitSecureBootState();
  ZeroMem(gServices.MorControl.MorLockKey, sizeof(gServices.MorControl.MorLockKey));

  NvramMailbox mailbox{};
  status = TakeOverFromNonSmmDriver(&mailbox);
  if (EFI_ERROR(status)) return status;

  status = AllocateLockList();
  if (EFI_ERROR(status)) return status;
  (void)BindSmmServices(SystemTable);

  status = RegisterVariableSmiHandler();
  if (EFI_ERROR(status)) return status;
  // Without the buffer check the handler ignores every request, so the
  // non-SMM driver is not told to send any: it goes on serving from its own
  // copies, and its callback, at an address that cannot be confirmed, is
  // never called.
  if (CanConfirmOutsideSmram()) {
    status = SignalHandlerReady(mailbox);
    if (EFI_ERROR(status)) return status;
  }

  // Without the notification the lock list and the memory-overwrite rules
  // never come into force; nothing else of start-up depends on it.
  (void)PlatformRegisterProtocolNotify(&EFI_SMM_READY_TO_LOCK_PROTOCOL_GUID, &OnSmmReadyToLock);
  PatchSmmRuntimeServices();
  InstallVariableProtocols();
  // Writes, so it waits for the adopted stores and the mirror.
  CompleteInterruptedEnrolment();
  return PublishRuntimeAccessControl();
}
