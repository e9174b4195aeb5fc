// Registering the communication SMI handler (variable_smi_handler.h).
#pragma once

#include "uefi/efi_status.h"

// Registers VariableSmiHandler for communications under VendorNvramGuid.
//   SmiHandlerRegister's status (EFI_NOT_READY with no SMM system table bound)
[[nodiscard]] EFI_STATUS RegisterVariableSmiHandler();
