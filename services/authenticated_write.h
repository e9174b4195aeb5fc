// The authentication step of SetVariableCore. The services declare it; the
// secure boot code (secureboot/) defines it, so that the core needs no
// knowledge of keys or signatures.
#pragma once

#include "store/record_writer.h"

// Checks a write of (name, guid) against the variable's authentication and, on
// success, may advance *data and shrink *dataSize past an authentication
// descriptor and update *authInfo for the record writers. `existingData`
// (null for none) and `existingSize` are the variable's present value.
//   EFI_SUCCESS          write *dataSize bytes at *data (0 without APPEND_WRITE: delete)
//   EFI_ALREADY_STARTED  nothing new to write; SetVariable reports success
//   EFI_UNSUPPORTED, EFI_SECURITY_VIOLATION, EFI_INVALID_PARAMETER  refused
[[nodiscard]] EFI_STATUS AuthenticateWrite(const CHAR16* name, const EFI_GUID* guid,
                                           const UINT32* attributes, const void** data,
                                           UINTN* dataSize, const void* existingData,
                                           UINTN existingSize, VariableAuthInfo* authInfo);
