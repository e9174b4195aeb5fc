// Whether the "SystemAccess" variable grants setup access, for the secure boot
// key management (a member of SetupAccessCheckList).
#pragma once

#include "uefi/efi_types.h"

// TRUE only when "SystemAccess" reads back as one byte 0 with exactly
// EFI_VARIABLE_BOOTSERVICE_ACCESS: a value that setup left for this boot alone,
// out of reach of the operating system.
BOOLEAN SystemAccessCheck();
