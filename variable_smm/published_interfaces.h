// What the driver publishes once its stores are up: the variable slots of the
// SMM runtime-services table, the variable protocols and the runtime access switch.
#pragma once

#include "uefi/efi_status.h"

// Points the four variable slots of the SMM runtime-services table at the
// driver's services; nothing when the platform publishes no such table.
void PatchSmmRuntimeServices();

// EFI_SMM_VARIABLE_PROTOCOL, the private protocol under VendorNvramGuid and
// NvramUpdateProtocol, on one new handle; failures are not reported.
void InstallVariableProtocols();

// The runtime access switch under RuntimeAccessControlGuid.
//   SmmInstallConfigurationTable's status
[[nodiscard]] EFI_STATUS PublishRuntimeAccessControl();

// Published in the SMM configuration table under RuntimeAccessControlGuid:
// non-zero turns the runtime access check off, zero turns it on.
EFI_STATUS EFIAPI DisableRuntimeAccessCheck(BOOLEAN Disable);
