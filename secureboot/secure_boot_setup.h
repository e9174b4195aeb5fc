// Setup's secure boot configuration, "SecureBootSetup", and whether it lets
// setup manage the keys without signatures.
#pragma once

#include "uefi/efi_guid.h"

inline constexpr EFI_GUID SECURE_BOOT_SETUP_GUID = MakeGuid("7B59104A-C00D-4158-87FF-F04D6396A915");

// Refreshes gSecureBoot.SecureBootSetupCopy from "SecureBootSetup" (7 bytes);
// does nothing at runtime. An absent or unreadable variable leaves the copy.
void ReadSecureBootSetup();

// True as soon as a member of SetupAccessCheckList grants setup access; false
// when none does.
bool IsSetupAccessGranted();

// True when, during boot, a member of SetupAccessCheckList grants access and
// byte 1 of the refreshed copy is 1.
bool IsKeyManagementUnlocked();
