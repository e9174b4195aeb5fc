// Binding the driver to the firmware's tables: what BindSmmServices found
// beyond gPlatform's tables.
#pragma once

#include "uefi/smm_base2.h"
#include "uefi/system_tables.h"

struct SmmBinding {
  EFI_SMM_BASE2_PROTOCOL* SmmBase;
  // The runtime-services table of SMM code, from the SMM configuration table;
  // null when the platform publishes none. Only this table is patched: the
  // system table's own one is called from outside SMM.
  EFI_RUNTIME_SERVICES* SmmRuntimeServices;
};

// Binds gPlatform to the firmware's tables: the system table and its boot and
// runtime services on the first call, then EFI_SMM_BASE2_PROTOCOL, the SMST,
// the SMM runtime-services table and the status code protocol. A later call
// only fills in what is still missing.
//   EFI_SUCCESS  also when the code does not run in SMM (nothing more is bound)
//   otherwise LocateProtocol's or GetSmstLocation's error
EFI_STATUS BindSmmServices(EFI_SYSTEM_TABLE* SystemTable);
