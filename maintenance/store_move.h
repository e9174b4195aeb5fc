// Switching the main store to other flash regions that already hold an NVRAM
// image, keeping the essential variables of the old contents.
#pragma once

#include "uefi/efi_status.h"

// MoveStore's store work. `*moved` tells whether the main store now lives in
// the new regions (its image, and maybe its size, changed), so that the
// caller refreshes what mirrors it; on every error with `*moved` false the
// driver state and flash are as they were.
//   EFI_UNSUPPORTED         the main store is not on flash; no memory for a
//                           larger image or scratch pool
//   EFI_INVALID_PARAMETER   size 0
//   EFI_SECURITY_VIOLATION  no flash range known; a region outside it, wrapping
//                           or overlapping the other; the backup not erased; a
//                           region unreadable or without an NVRAM image of
//                           exactly `size` bytes; no scratch slot
//   otherwise the status of saving the old contents or of Load (not moved), or
//   of copying the essential variables into the new store (moved)
[[nodiscard]] EFI_STATUS MoveMainStore(UINT64 newStore, UINT64 newBackup, UINT64 size,
                                       bool* moved);
