// The time-based path of AuthenticateWrite: an EFI_VARIABLE_AUTHENTICATION_2
// descriptor, its TimeStamp against the stored AuthStamp, its PKCS#7
// signature against the key that governs the variable.
#pragma once

#include "store/variable_auth_info.h"

// AuthenticateWrite's arguments, with `attributes` the caller's attributes and
// the variable's authentication bits together; *data and *dataSize not null
// or 0. Changes *data and *dataSize only on success.
//   EFI_SUCCESS             the payload after the descriptor, an append's lists
//                           without the signatures already stored (0 bytes: only
//                           the newer AuthStamp)
//   EFI_ALREADY_STARTED     an append with nothing new and no newer TimeStamp
//   EFI_SECURITY_VIOLATION  a descriptor too short or malformed, a TimeStamp that is
//                           malformed, not newer or with non-zero pads, a signature
//                           that does not verify, a private variable's other signer
//   EFI_INVALID_PARAMETER   a key variable without NON_VOLATILE, malformed signature lists
//   EFI_OUT_OF_RESOURCES    no scratch slot for an append's duplicate check
[[nodiscard]] EFI_STATUS TimeBasedWrite(const CHAR16* name, const EFI_GUID* guid,
                                        UINT32 attributes, void** data, UINTN* dataSize,
                                        const void* existingData, UINTN existingSize,
                                        VariableAuthInfo* authInfo);
