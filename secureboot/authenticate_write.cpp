// AuthenticateWrite: which writes need authentication, and which of the two
// kinds of descriptor they carry.
#include "secureboot/authenticate_write.h"

#include "secureboot/count_based_write.h"
#include "secureboot/secure_boot_layer_state.h"
#include "secureboot/time_based_write.h"
#include "uefi/variable_attributes.h"

EFI_STATUS AuthenticateWrite(const CHAR16* name, const EFI_GUID* guid, const UINT32* attributes,
                             void** data, UINTN* dataSize, const void* existingData,
                             UINTN existingSize, VariableAuthInfo* authInfo) {
  const UINT32 requested = *attributes;
  // Count-based variables are never created or changed, only deleted.
  if ((requested & EFI_VARIABLE_AUTHENTICATED_WRITE_ACCESS) != 0) return EFI_UNSUPPORTED;
  const UINT32 timeBased = requested & EFI_VARIABLE_TIME_BASED_AUTHENTICATED_WRITE_ACCESS;
  const UINT32 existing = authInfo->Attributes & VARIABLE_AUTH_ATTRIBUTES;
  if (timeBased == 0 && existing == 0) return EFI_SUCCESS;
  // Attributes 0 are a delete; any other write keeps the variable's kind.
  if (existing != 0 && requested != 0 && (requested & existing) == 0) {
    return EFI_SECURITY_VIOLATION;
  }
  const UINT32 combined = requested | existing;
  if (*dataSize == 0 || *data == nullptr) return EFI_SECURITY_VIOLATION;
  if (gSecureBoot.SignatureService == nullptr) return EFI_UNSUPPORTED;

  if ((combined & EFI_VARIABLE_TIME_BASED_AUTHENTICATED_WRITE_ACCESS) != 0) {
    return TimeBasedWrite(name, guid, combined, data, dataSize, existingData, existingSize,
                          authInfo);
  }
  return CountBasedWrite(name, guid, combined, data, dataSize, existingData, existingSize,
                         authInfo);
}
