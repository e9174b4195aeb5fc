// The errno a file operation of the efivarfs mount reports for a variable
// service status, as efivarfs maps them.
#pragma once

#include "uefi/efi_status.h"

namespace nvramctl {

// The positive errno for an error status: EINVAL for any status without an
// entry of its own.
int ErrnoOfStatus(EFI_STATUS status);

}  // namespace nvramctl
