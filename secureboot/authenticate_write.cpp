// Authentication of variable writes, for a platform without a signature
// service: a write that neither is nor touches an authenticated variable goes
// through unchanged, and every other one is refused, since no signature could
// be checked.
#include "secureboot/authenticate_write.h"

#include "store/variable_auth_info.h"

EFI_STATUS AuthenticateWrite(const CHAR16* name, const EFI_GUID* guid, const UINT32* attributes,
                             const void** data, UINTN* dataSize, const void* existingData,
                             UINTN existingSize, VariableAuthInfo* authInfo) {
  (void)name;
  (void)guid;
  (void)data;
  (void)dataSize;
  (void)existingData;
  (void)existingSize;
  const UINT32 requested = *attributes & VARIABLE_AUTH_ATTRIBUTES;
  const UINT32 existing = authInfo->Attributes & VARIABLE_AUTH_ATTRIBUTES;
  // Also a delete of an existing authenticated variable: it needs a signature.
  if (requested != 0 || existing != 0) return EFI_UNSUPPORTED;
  return EFI_SUCCESS;
}
