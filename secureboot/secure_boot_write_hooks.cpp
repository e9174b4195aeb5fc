// The three SetVariable pre-hooks of the secure boot variables.
#include "secureboot/secure_boot_write_hooks.h"

#include "platform/port_io.h"
#include "secureboot/key_variable_class.h"
#include "secureboot/secure_boot_layer_state.h"
#include "secureboot/secure_boot_setup.h"
#include "secureboot/secure_boot_state.h"
#include "services/set_variable_core.h"
#include "services/store_mirror.h"
#include "store/driver_flags.h"
#include "store/variable_list_match.h"
#include "store/variable_lookup.h"
#include "uefi/guids.h"
#include "uefi/variable_attributes.h"

namespace {

constexpr VariableListEntry kSecureBootSetup[] = {
    {u"SecureBootSetup", SECURE_BOOT_SETUP_GUID},
    {nullptr, {}},
};

// Created once during boot, never changed or deleted through SetVariable.
constexpr VariableListEntry kReadOnlyVariables[] = {
    {u"SetupMode", EFI_GLOBAL_VARIABLE},
    {u"SecureBoot", EFI_GLOBAL_VARIABLE},
    {u"AuditMode", EFI_GLOBAL_VARIABLE},
    {u"DeployedMode", EFI_GLOBAL_VARIABLE},
    {u"VendorKeys", EFI_GLOBAL_VARIABLE},
    {u"SignatureSupport", EFI_GLOBAL_VARIABLE},
    {u"dbDefault", EFI_GLOBAL_VARIABLE},
    {u"dbxDefault", EFI_GLOBAL_VARIABLE},
    {u"dbtDefault", EFI_GLOBAL_VARIABLE},
    {u"dbrDefault", EFI_GLOBAL_VARIABLE},
    {u"PKDefault", EFI_GLOBAL_VARIABLE},
    {u"KEKDefault", EFI_GLOBAL_VARIABLE},
    {u"DeploymentModeNv", DEPLOYMENT_MODE_NV_GUID},
    {u"VendorKeysNv", VENDOR_KEYS_NV_GUID},
    {nullptr, {}},
};

// CMOS byte 0x78, bit 2: the platform leaves "SecureBootSetup" unguarded.
constexpr UINT16 kCmosIndexPort = 0x70;
constexpr UINT16 kCmosDataPort = 0x71;
constexpr UINT8 kSetupGuardCmosIndex = 0x78;
constexpr UINT8 kSetupUnguardedBit = 0x04;

bool SetupGuardSwitchedOff() {
  IoWrite8(kCmosIndexPort, kSetupGuardCmosIndex);
  return (IoRead8(kCmosDataPort) & kSetupUnguardedBit) != 0;
}

// The mode a PK write leads to, by whether a PK is enrolled after it and by
// the mode before it; kNoChange where the mode stays. From Audit and Deployed
// the change is refused by ChangeSecureBootState.
constexpr UINT32 kNoChange = 0xFFFFFFFF;
constexpr UINT32 kModeAfterPkWrite[2][4] = {
    // PK absent or without an authentication attribute
    {SECURE_BOOT_SETUP, kNoChange, kNoChange, SECURE_BOOT_SETUP},
    // PK enrolled
    {kNoChange, SECURE_BOOT_USER, SECURE_BOOT_DEPLOYED, kNoChange},
};

EFI_STATUS FollowPlatformKey() {
  const UINT32 state = gSecureBoot.SecureBootState;
  if (state > SECURE_BOOT_DEPLOYED) return EFI_SUCCESS;
  const UINT32 next = kModeAfterPkWrite[IsPlatformKeyEnrolled() ? 1 : 0][state];
  if (next == kNoChange) return EFI_SUCCESS;
  return ChangeSecureBootState(next);
}

// A key changed through setup's key management: the keys are no longer those
// the platform shipped with. The flag goes to 0 first, so a failed write
// leaves the stored 1 to be read at the next start-up.
EFI_STATUS ClearVendorKeys() {
  const UINT32 state = gSecureBoot.SecureBootState;
  if (gSecureBoot.VendorKeysFlag == 0 || state == SECURE_BOOT_SETUP ||
      state == SECURE_BOOT_AUDIT || !IsKeyManagementUnlocked()) {
    return EFI_SUCCESS;
  }
  gSecureBoot.VendorKeysFlag = 0;
  constexpr UINT32 kNvBs = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS;
  EFI_GUID guid = VENDOR_KEYS_NV_GUID;
  UINT8 cleared = 0;
  const EFI_STATUS status =
      SetFirmwareOwnedVariable(const_cast<CHAR16*>(u"VendorKeysNv"), &guid, kNvBs, 1, &cleared);
  if (EFI_ERROR(status)) return status;
  RefreshMirrorAfterWrite(kNvBs, 1);
  return WriteStateByte(u"VendorKeys", 0);
}

}  // namespace

EFI_STATUS SecureBootSetupWriteHook(CHAR16* VariableName, EFI_GUID* VendorGuid, UINT32, UINTN,
                                    void*) {
  if (!MatchVariableList(kSecureBootSetup, VariableName, VendorGuid)) return EFI_UNSUPPORTED;
  if (SetupGuardSwitchedOff()) return EFI_UNSUPPORTED;
  if (gDriverFlags.AtRuntime != 0) return EFI_WRITE_PROTECTED;
  return IsSetupAccessGranted() ? EFI_UNSUPPORTED : EFI_WRITE_PROTECTED;
}

EFI_STATUS KeyVariableWriteHook(CHAR16* VariableName, EFI_GUID* VendorGuid, UINT32 Attributes,
                                UINTN DataSize, void* Data) {
  const KeyVariableClass keyClass = ClassifyKeyVariable(VariableName, VendorGuid);
  if (keyClass == KEY_CLASS_PRIVATE) return EFI_UNSUPPORTED;
  const EFI_STATUS written = SetVariableCore(VariableName, VendorGuid, Attributes, DataSize, Data);
  if (EFI_ERROR(written)) return written;

  EFI_STATUS status = ClearVendorKeys();
  // The mode follows a PK that was written even when "VendorKeys" could not be
  // cleared; the first failure is the result.
  if (keyClass == KEY_CLASS_PLATFORM_KEY) {
    const EFI_STATUS followed = FollowPlatformKey();
    if (!EFI_ERROR(status)) status = followed;
  }
  // SetVariable refreshes the store copies outside SMM only after a success;
  // the key itself was written, so its copy is refreshed here.
  if (EFI_ERROR(status)) RefreshMirrorAfterWrite(Attributes, DataSize);
  return status;
}

EFI_STATUS ReadOnlyVariableWriteHook(CHAR16* VariableName, EFI_GUID* VendorGuid, UINT32, UINTN,
                                     void*) {
  if (!MatchVariableList(kReadOnlyVariables, VariableName, VendorGuid)) return EFI_UNSUPPORTED;
  if (gDriverFlags.AtRuntime != 0) return EFI_WRITE_PROTECTED;
  const bool exists = FindVariable(VariableName, VendorGuid, nullptr, nullptr, nullptr, nullptr,
                                   nullptr, nullptr, nullptr);
  return exists ? EFI_WRITE_PROTECTED : EFI_UNSUPPORTED;
}
