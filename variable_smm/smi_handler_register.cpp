#include "variable_smm/smi_handler_register.h"

#include "platform/platform_services.h"
#include "variable_smm/variable_smi_handler.h"
#include "store/nvram_guids.h"

EFI_STATUS RegisterVariableSmiHandler() {
  EFI_HANDLE dispatchHandle = nullptr;
  return PlatformRegisterSmiHandler(&VariableSmiHandler, &VendorNvramGuid, &dispatchHandle);
}
