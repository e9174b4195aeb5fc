// Reading a variable in place, for the secure boot code: the key databases are
// walked where they are stored rather than copied.
#pragma once

#include "uefi/efi_guid.h"
#include "uefi/efi_status.h"

// The present value of (name, guid) as GetVariable finds it (the same lookup,
// no hooks): *data points into the store image, *dataSize is its size and,
// when `attributes` is not null, *attributes its attributes. The pointer stays
// valid until the next store change.
//   EFI_INVALID_PARAMETER  data or dataSize null
//   EFI_NOT_FOUND          no store holds the variable, or its data cannot be located
[[nodiscard]] EFI_STATUS FindVariableData(const CHAR16* name, const EFI_GUID* guid,
                                          UINT32* attributes, const UINT8** data,
                                          UINTN* dataSize);
