// The count-based path of AuthenticateWrite: the delete of a count-based
// variable with an EFI_VARIABLE_AUTHENTICATION descriptor, a larger
// MonotonicCount and an RSA-2048 signature by the variable's own key.
#pragma once

#include "store/variable_auth_info.h"

// AuthenticateWrite's arguments, with `attributes` the caller's (0, a delete)
// and the variable's authentication bits together; *data and *dataSize not
// null or 0. Changes *data and *dataSize only on success.
//   EFI_SUCCESS             *data and *dataSize describe the bytes after the descriptor
//   EFI_SECURITY_VIOLATION  a descriptor too short or malformed, a count not larger
//                           than the stored one, a signature that does not verify, or
//                           a key other than the variable's
//   EFI_INVALID_PARAMETER   a key variable (PK, KEK, a signature database, OS recovery)
[[nodiscard]] EFI_STATUS CountBasedWrite(const CHAR16* name, const EFI_GUID* guid,
                                         UINT32 attributes, void** data, UINTN* dataSize,
                                         const void* existingData, UINTN existingSize,
                                         VariableAuthInfo* authInfo);
