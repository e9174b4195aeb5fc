// Start-up of the variable driver: the entry point that the SMM dispatcher
// calls once.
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
