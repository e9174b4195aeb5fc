// Entry point of setup_layout_smm, called by the SMM dispatcher.
#pragma once

#include "uefi/system_tables.h"

// Binds to the SMM core through EFI_SMM_BASE2_PROTOCOL and installs
// SetupLayoutProtocol on a new handle of the SMM protocol database. An
// installation failure is not reported: callers simply do not find the protocol.
//   EFI_SUCCESS  installed, or not loaded in SMM (then nothing is installed)
//   the LocateProtocol error  the boot services have no EFI_SMM_BASE2_PROTOCOL
//   the GetSmstLocation error  the SMM system table cannot be had
[[nodiscard]] EFI_STATUS EFIAPI SetupLayoutSmmEntryPoint(EFI_HANDLE ImageHandle,
                                                         EFI_SYSTEM_TABLE* SystemTable);
