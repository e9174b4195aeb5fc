// The check SetVariable runs before it rewrites "StdDefaults" or "MfgDefaults"
// in a writable store: the new defaults image must describe the same variables
// as the present one.
#pragma once

#include "uefi/efi_status.h"

// EFI_SUCCESS allows the write; any other status is SetVariable's result.
[[nodiscard]] EFI_STATUS CheckDefaultsImageUpdate(const CHAR16* name, UINTN imageSize,
                                                  const void* image);
