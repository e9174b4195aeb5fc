// The authentication step of SetVariableCore, which reaches it through
// AuthenticateWriteHook (services/hook_lists.h), so that the services need no
// knowledge of keys or signatures.
#pragma once

#include "store/variable_auth_info.h"

// Checks a write of (name, guid) with `*attributes` against the variable's
// authentication. A write that neither is nor touches an authenticated
// variable passes unchanged. Otherwise the data must open with the variable's
// kind of authentication descriptor, fresh and signed by the key that governs
// the variable; on success *data and *dataSize describe the payload after the
// descriptor (an append's signature lists compacted in place, without the
// signatures the variable holds already) and *authInfo holds the AuthStamp and
// AuthDigest to store. `existingData` (null for none) and `existingSize` are
// the variable's present value. On failure *data and *dataSize are left;
// *authInfo may have changed and is not to be stored.
//   EFI_SUCCESS             write *dataSize bytes at *data (0 without APPEND_WRITE: delete;
//                           0 with it: only the newer AuthStamp)
//   EFI_ALREADY_STARTED     an append with nothing new and no newer timestamp
//   EFI_UNSUPPORTED         EFI_VARIABLE_AUTHENTICATED_WRITE_ACCESS requested, or no
//                           signature service
//   EFI_SECURITY_VIOLATION  no or a malformed descriptor, stale or malformed time or
//                           count, a signature that does not verify, another signer, or
//                           an authenticated variable rewritten as another kind
//   EFI_INVALID_PARAMETER   a key variable without NON_VOLATILE, a count-based delete
//                           of a key variable, or malformed signature lists
//   EFI_OUT_OF_RESOURCES    no scratch slot to look an append's signatures up in
[[nodiscard]] EFI_STATUS AuthenticateWrite(const CHAR16* name, const EFI_GUID* guid,
                                           const UINT32* attributes, void** data,
                                           UINTN* dataSize, const void* existingData,
                                           UINTN existingSize, VariableAuthInfo* authInfo);
