// Measuring a UCS-2 name that need not be terminated within its buffer.
#pragma once

#include "uefi/efi_types.h"

// Size in bytes, terminator included, of the UCS-2 string at `name`, looking only
// at units that lie wholly within `limit` bytes; `limit` + 1 when none of them is
// the terminator; 0 for a null name.
UINTN BoundedNameSize(const CHAR16* name, UINTN limit);
