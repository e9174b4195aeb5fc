// Start-up of setup_layout_smm. The driver keeps no state: it binds from the
// system table it is handed, installs its constant interface and is done.
#include "setup_layout/setup_layout_entry.h"

#include "setup_layout/setup_layout_protocol.h"
#include "uefi/smm_base2.h"

EFI_STATUS EFIAPI SetupLayoutSmmEntryPoint(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE* SystemTable) {
  (void)ImageHandle;
  EFI_GUID smmBaseGuid = EFI_SMM_BASE2_PROTOCOL_GUID;
  VOID* located = nullptr;
  EFI_STATUS status = SystemTable->BootServices->LocateProtocol(&smmBaseGuid, nullptr, &located);
  if (EFI_ERROR(status)) return status;
  auto* smmBase = static_cast<EFI_SMM_BASE2_PROTOCOL*>(located);

  BOOLEAN inSmm = 0;
  smmBase->InSmm(smmBase, &inSmm);
  if (!inSmm) return EFI_SUCCESS;  // loaded outside SMM: publish nothing

  EFI_SMM_SYSTEM_TABLE2* smst = nullptr;
  status = smmBase->GetSmstLocation(smmBase, &smst);
  if (EFI_ERROR(status)) return status;

  EFI_HANDLE handle = nullptr;
  EFI_GUID protocolGuid = kSetupLayoutProtocolGuid;
  // The interface is never written through; the install signature is not const.
  (void)smst->SmmInstallProtocolInterface(&handle, &protocolGuid, EFI_NATIVE_INTERFACE,
                                          const_cast<SetupLayoutProtocol*>(&kSetupLayoutProtocol));
  return EFI_SUCCESS;
}
