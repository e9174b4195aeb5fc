// Which key of the secure boot hierarchy governs a variable.
#pragma once

#include "uefi/efi_guid.h"

enum KeyVariableClass : UINT32 {
  KEY_CLASS_PLATFORM_KEY = 0,        // "PK", EFI_GLOBAL_VARIABLE
  KEY_CLASS_KEY_EXCHANGE_KEY = 1,    // "KEK", EFI_GLOBAL_VARIABLE
  KEY_CLASS_SIGNATURE_DATABASE = 2,  // any name under EFI_IMAGE_SECURITY_DATABASE_GUID
  KEY_CLASS_OS_RECOVERY = 3,         // "OsRecoveryOrder" (global), "OsRecovery####" (any GUID)
  KEY_CLASS_PRIVATE = 4,             // anything else
};

// Tested in this order: signature database, PK, KEK, OS recovery, private.
// Names compare exactly (length and every UCS-2 character); `name` and `guid`
// must not be null.
KeyVariableClass ClassifyKeyVariable(const CHAR16* name, const EFI_GUID* guid);
