// What start-up makes reachable to other SMM code: the variable slots of the
// SMM runtime-services table, the two variable protocols, the update protocol
// and the runtime access switch in the SMM configuration table.
#include "variable_smm/published_interfaces.h"

#include "services/get_next_variable_name.h"
#include "services/get_variable.h"
#include "services/query_variable_info.h"
#include "services/set_variable_entry.h"
#include "variable_smm/nvram_update_protocol.h"
#include "variable_smm/variable_smm_state.h"
#include "platform/platform_services.h"
#include "store/driver_flags.h"
#include "store/nvram_guids.h"
#include "uefi/smm_variable.h"

namespace {

// SMM callers of SetVariable go through the SMM entry (no runtime-phase rules
// of the communication path); the private instance takes the full entry.
constinit EFI_SMM_VARIABLE_PROTOCOL gSmmVariableProtocol{&GetVariable, &GetNextVariableName,
                                                         &SmmSetVariable, &QueryVariableInfo};
constinit EFI_SMM_VARIABLE_PROTOCOL gPrivateVariableProtocol{&GetVariable, &GetNextVariableName,
                                                             &SetVariableEntry, &QueryVariableInfo};

using RuntimeAccessSwitch = EFI_STATUS(EFIAPI*)(BOOLEAN);
// The 8-byte configuration table entry: the switch's address.
constinit RuntimeAccessSwitch gRuntimeAccessControl = &DisableRuntimeAccessCheck;

}  // namespace

EFI_STATUS EFIAPI DisableRuntimeAccessCheck(BOOLEAN Disable) {
  gDriverFlags.RuntimeAccessCheck = Disable != 0 ? 0 : 1;
  return EFI_SUCCESS;
}

void PatchSmmRuntimeServices() {
  EFI_RUNTIME_SERVICES* table = gVariableSmm.Binding.SmmRuntimeServices;
  // Only SMM code calls this table; the system table's own one is left alone.
  if (table == nullptr) return;
  table->GetVariable = &GetVariable;
  table->GetNextVariableName = &GetNextVariableName;
  table->SetVariable = &SetVariableEntry;
  table->QueryVariableInfo = &QueryVariableInfo;
}

void InstallVariableProtocols() {
  EFI_HANDLE handle = nullptr;
  // A protocol that fails to install leaves its users without it; start-up
  // goes on, as nothing of the driver itself depends on them.
  (void)PlatformInstallProtocol(&handle, &EFI_SMM_VARIABLE_PROTOCOL_GUID, &gSmmVariableProtocol);
  (void)PlatformInstallProtocol(&handle, &VendorNvramGuid, &gPrivateVariableProtocol);
  (void)PlatformInstallProtocol(&handle, &NvramUpdateProtocolGuid, &gNvramUpdateProtocol);
}

EFI_STATUS PublishRuntimeAccessControl() {
  return PlatformInstallSmmTable(&RuntimeAccessControlGuid, &gRuntimeAccessControl,
                                 sizeof(gRuntimeAccessControl));
}
