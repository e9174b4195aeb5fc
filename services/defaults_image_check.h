// The check SetVariable runs before it rewrites "StdDefaults" or "MfgDefaults"
// in a writable store: the new defaults image must hold the same variables as
// the present one, with the same attributes and value sizes, and unchanged
// values where the lock list is in force for them; only "PlatformLang" may
// change its size, by exactly what the image grows. Nothing is written.
#pragma once

#include "uefi/efi_status.h"

// Compares the new image (`imageSize` bytes at `image`) with the present value
// of (`name`, DefaultsVariableGuid) in the main store.
//   EFI_SUCCESS           the write is allowed
//   EFI_NOT_FOUND         the main store holds no present image of that name
//   EFI_OUT_OF_RESOURCES  three scratch slots of the new image's size are not free
//   EFI_ACCESS_DENIED     the new image is refused; also whenever the image size
//                         changed by more than PlatformLang's value explains
//   otherwise             a read of either image failed (as the store reads report)
// SetVariable returns every status but EFI_SUCCESS unchanged.
[[nodiscard]] EFI_STATUS CheckDefaultsImageUpdate(const CHAR16* name, UINTN imageSize,
                                                  const void* image);
