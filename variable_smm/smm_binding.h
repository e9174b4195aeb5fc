// What BindSmmServices found beyond gPlatform's tables.
#pragma once

#include "uefi/smm_base2.h"

struct SmmBinding {
  EFI_SMM_BASE2_PROTOCOL* SmmBase;
  // The runtime-services table of SMM code, from the SMM configuration table;
  // null when the platform publishes none. Only this table is patched: the
  // system table's own one is called from outside SMM.
  EFI_RUNTIME_SERVICES* SmmRuntimeServices;
};

extern SmmBinding gSmmBinding;
