// Binding the driver to the firmware's tables. Each step keeps what an earlier
// call obtained, so start-up can call it again late to fill in what was missing.
#include "variable_smm/smm_binding.h"

#include "platform/boot_services.h"
#include "platform/platform_services.h"
#include "platform/platform_state.h"
#include "variable_smm/variable_smm_state.h"
#include "uefi/smm_base2.h"

EFI_STATUS BindSmmServices(EFI_SYSTEM_TABLE* SystemTable) {
  PlatformState& platform = gPlatform;
  if (platform.SystemTable == nullptr) {
    platform.SystemTable = SystemTable;
    platform.BootServices = SystemTable->BootServices;
    platform.RuntimeServices = SystemTable->RuntimeServices;
  }
  SmmBinding& binding = gVariableSmm.Binding;
  if (binding.SmmBase == nullptr) {
    void* interface = nullptr;
    EFI_BOOT_SERVICES* boot = platform.BootServices;
    if (boot == nullptr || boot->LocateProtocol == nullptr) return EFI_NOT_FOUND;
    const EFI_STATUS status = boot->LocateProtocol(
        const_cast<EFI_GUID*>(&EFI_SMM_BASE2_PROTOCOL_GUID), nullptr, &interface);
    if (EFI_ERROR(status)) return status;
    binding.SmmBase = static_cast<EFI_SMM_BASE2_PROTOCOL*>(interface);
  }
  BOOLEAN inSmm = 0;
  if (EFI_ERROR(binding.SmmBase->InSmm(binding.SmmBase, &inSmm)) || inSmm == 0) return EFI_SUCCESS;
  if (platform.Smst == nullptr) {
    EFI_SMM_SYSTEM_TABLE2* smst = nullptr;
    const EFI_STATUS status = binding.SmmBase->GetSmstLocation(binding.SmmBase, &smst);
    if (EFI_ERROR(status)) return status;
    platform.Smst = smst;
  }
  if (binding.SmmRuntimeServices == nullptr) {
    binding.SmmRuntimeServices =
        static_cast<EFI_RUNTIME_SERVICES*>(PlatformFindSmmTable(&SmmRuntimeServicesTableGuid));
    if (binding.SmmRuntimeServices != nullptr) platform.RuntimeServices = binding.SmmRuntimeServices;
  }
  if (platform.StatusCode == nullptr) {
    void* statusCode = nullptr;
    // Optional: without it the status reports are dropped.
    if (!EFI_ERROR(PlatformLocateProtocol(&EFI_SMM_STATUS_CODE_PROTOCOL_GUID, &statusCode))) {
      platform.StatusCode = static_cast<EFI_SMM_STATUS_CODE_PROTOCOL*>(statusCode);
    }
  }
  return EFI_SUCCESS;
}
