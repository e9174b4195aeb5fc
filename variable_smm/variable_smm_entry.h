// Start-up of the variable driver: the entry point that the SMM dispatcher
// calls once, and its steps.
//
// The entry builds the stores in SMRAM, adopts the non-SMM variable driver's
// volatile variables (and, in memory-only mode, its main store), registers the
// communication SMI handler, arms the ready-to-lock notification, patches the
// SMM runtime-services table, installs the variable protocols and publishes
// the runtime access switch. Until the handler is registered nothing of the
// driver is reachable from outside.
#pragma once

#include "uefi/system_tables.h"

// The driver entry. Its status is the driver's:
//   the store set-up's error; GetVariable's status for a missing mailbox;
//   EFI_INVALID_PARAMETER  a mailbox that is not 24 bytes or names no state
//                          block, or a store copy of another size than ours
//   EFI_SECURITY_VIOLATION an address of the mailbox or of the non-SMM state
//                          that the driver must read lies in SMRAM
//   the lock-list pool's, the handler registration's or the non-SMM
//   driver's answer's error; else SmmInstallConfigurationTable's status
EFI_STATUS EFIAPI VariableSmmEntryPoint(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE* SystemTable);

// Binds gPlatform to the firmware's tables: the system table and its boot and
// runtime services on the first call, then EFI_SMM_BASE2_PROTOCOL, the SMST,
// the SMM runtime-services table and the status code protocol. A later call
// only fills in what is still missing.
//   EFI_SUCCESS  also when the code does not run in SMM (nothing more is bound)
//   otherwise LocateProtocol's or GetSmstLocation's error
EFI_STATUS BindSmmServices(EFI_SYSTEM_TABLE* SystemTable);

// The scratch pool, the main store with its defaults stores, the volatile
// store, and the scratch pool re-sized to the largest store.
//   EFI_OUT_OF_RESOURCES   an allocation failed
//   EFI_SECURITY_VIOLATION the hand-off block lies in SMRAM
//   otherwise OpenMainStore's error
[[nodiscard]] EFI_STATUS SetUpStores();

// Published in the SMM configuration table under RuntimeAccessControlGuid:
// non-zero turns the runtime access check off, zero turns it on.
EFI_STATUS EFIAPI DisableRuntimeAccessCheck(BOOLEAN Disable);
