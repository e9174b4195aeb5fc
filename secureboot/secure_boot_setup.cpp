// Setup's secure boot configuration and the key-management test built on it.
#include "secureboot/secure_boot_setup.h"

#include "secureboot/hook_lists.h"
#include "secureboot/secure_boot_layer_state.h"
#include "services/get_variable.h"
#include "store/driver_flags.h"

namespace {

// Byte 1 of "SecureBootSetup": 1 selects key management from setup.
constexpr UINTN kKeyManagementByte = 1;
constexpr UINT8 kKeyManagementBySetup = 1;

}  // namespace

void ReadSecureBootSetup() {
  if (gDriverFlags.AtRuntime != 0) return;
  // A value longer than the copy fails with EFI_BUFFER_TOO_SMALL and copies
  // nothing; a shorter one replaces only its own bytes. Either way the copy
  // keeps its other bytes, which is what an absent variable leaves too.
  UINTN size = SECURE_BOOT_SETUP_SIZE;
  (void)GetVariableCore(u"SecureBootSetup", &SECURE_BOOT_SETUP_GUID, nullptr, &size,
                        gSecureBoot.SecureBootSetupCopy);
}

bool IsSetupAccessGranted() {
  for (const SetupAccessCheck* check = SetupAccessCheckList; *check != nullptr; ++check) {
    if ((*check)() != 0) return true;
  }
  return false;
}

bool IsKeyManagementUnlocked() {
  if (gDriverFlags.AtRuntime != 0) return false;
  ReadSecureBootSetup();
  if (!IsSetupAccessGranted()) return false;
  return gSecureBoot.SecureBootSetupCopy[kKeyManagementByte] == kKeyManagementBySetup;
}
