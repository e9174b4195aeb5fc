// Carrying the essential variables of the main store into a store image that
// an SMM caller supplies, and rewriting the main store from it.
#pragma once

#include "store/variable_store.h"

// Adds to the firmware-volume image at `image` (`imageSize` bytes, the
// caller's buffer) every essential variable of the main store that it lacks;
// what the image holds already is kept. With `apply`, the main store is then
// rewritten from the image. The image is checked before it is read.
//   EFI_INVALID_PARAMETER   null image or size 0
//   EFI_BAD_BUFFER_SIZE     apply and the size differs from the main store's
//   EFI_SECURITY_VIOLATION  the image wraps the address space or overlaps the
//                           main store image or the scratch pool; nothing changed
//   EFI_VOLUME_CORRUPTED    no valid volume header, FvLength is not the size, or
//                           no room behind the headers for records
//   EFI_UNSUPPORTED         apply and the main store has no Ops
//   otherwise the copy's or the rewrite's status
[[nodiscard]] EFI_STATUS CarryOverIntoImage(UINT8* image, UINT64 imageSize, bool apply);
