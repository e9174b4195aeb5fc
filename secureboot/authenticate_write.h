// The authentication step of SetVariableCore, which reaches it through
// AuthenticateWriteHook (services/hook_lists.h), so that the services need no
// knowledge of keys or signatures.
#pragma once

#include "store/variable_auth_info.h"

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
