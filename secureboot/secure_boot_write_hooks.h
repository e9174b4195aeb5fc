// The SetVariable pre-hooks that guard the secure boot variables, in the order
// they stand first in SetVariablePreHooks. EFI_UNSUPPORTED: not handled here.
#pragma once

#include "uefi/efi_guid.h"
#include "uefi/efi_status.h"

// "SecureBootSetup": writable while the CMOS switch allows it, or during boot
// when a setup access check grants it; otherwise EFI_WRITE_PROTECTED.
EFI_STATUS SecureBootSetupWriteHook(CHAR16* VariableName, EFI_GUID* VendorGuid, UINT32 Attributes,
                                    UINTN DataSize, void* Data);

// Every key variable (PK, KEK, the signature databases, the OS recovery
// variables): written through SetVariableCore, then "VendorKeys" and the mode
// follow.
EFI_STATUS KeyVariableWriteHook(CHAR16* VariableName, EFI_GUID* VendorGuid, UINT32 Attributes,
                                UINTN DataSize, void* Data);

// The published mode variables: created once during boot, never changed or
// deleted through SetVariable afterwards (EFI_WRITE_PROTECTED).
EFI_STATUS ReadOnlyVariableWriteHook(CHAR16* VariableName, EFI_GUID* VendorGuid,
                                     UINT32 Attributes, UINTN DataSize, void* Data);
