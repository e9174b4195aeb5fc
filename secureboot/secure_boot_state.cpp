// The secure boot mode and the variables that publish and keep it. Every write
// here goes straight to the store work as the firmware's own
// (SetFirmwareOwnedVariable): the guards of the SetVariable hooks and the
// rules of the runtime phase hold callers, not this code, so a mode change
// that a caller's PK write makes at runtime is made in full.
#include "secureboot/secure_boot_state.h"

#include "base/base_memory.h"
#include "secureboot/find_variable_data.h"
#include "secureboot/secure_boot_layer_state.h"
#include "secureboot/secure_boot_setup.h"
#include "secureboot/signature_service_locate.h"
#include "services/set_variable_core.h"
#include "services/store_mirror.h"
#include "store/nvar_record.h"
#include "store/state_block.h"
#include "store/variable_lookup.h"
#include "uefi/guids.h"
#include "uefi/variable_attributes.h"

namespace {

constexpr UINT32 kBsRt = EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;
constexpr UINT32 kNvBsRt = EFI_VARIABLE_NON_VOLATILE | kBsRt;

// "SetupMode" published for User, Setup and Audit; Deployed publishes none.
constexpr UINT8 kPublishedSetupMode[] = {0, 1, 1};
constexpr UINT32 kPublishedStates = sizeof(kPublishedSetupMode);

// "SecureBootSetup" when setup has never stored it.
constexpr UINT8 kSecureBootSetupDefaults[SECURE_BOOT_SETUP_SIZE] = {0x00, 0x01, 0x01, 0x00,
                                                                    0x04, 0x04, 0x04};

// The first data byte of a stored one-byte state variable, if there is one.
bool ReadFirstByte(const CHAR16* name, const EFI_GUID* guid, UINT8* value) {
  const UINT8* data = nullptr;
  UINTN size = 0;
  if (EFI_ERROR(FindVariableData(name, guid, nullptr, &data, &size)) || size == 0) return false;
  *value = data[0];
  return true;
}

// The data byte of (name, EFI_GLOBAL_VARIABLE) when it can be changed where it
// lies: a one-byte value of the volatile store, in a record without a trailer
// (a trailer may carry a checksum over the byte). Flash could not take the new
// byte in place, since programming only clears bits. Null otherwise.
UINT8* InPlaceStateByte(const CHAR16* name, const VariableStore** store) {
  UINTN nameSize = 0;
  NvarRecord* head = nullptr;
  NvarRecord* current = nullptr;
  VariableStore* found = nullptr;
  if (!FindVariable(name, &EFI_GLOBAL_VARIABLE, &nameSize, &head, &current, &found, nullptr,
                    nullptr, nullptr)) {
    return nullptr;
  }
  if (found != gStateBlock.VolatileStore || found->Ops == nullptr || current == nullptr) {
    return nullptr;
  }
  if ((current->Flags & NVAR_EXT_TRAILER) != 0) return nullptr;
  UINTN size = 0;
  UINT8* data = GetRecordData(current, nameSize, found, &size);
  if (data == nullptr || size != 1) return nullptr;
  *store = found;
  return data;
}

// One byte changed in the record: no new record, nothing moves, so the name
// cache still holds.
EFI_STATUS OverwriteStateByte(const CHAR16* name, UINT8* at, const VariableStore* store,
                              UINT8 value) {
  const StoreAccessOps* ops = store->Ops;
  if (!ops->BeginWrite(ops, at, 1)) return EFI_DEVICE_ERROR;
  const BOOLEAN written = ops->WriteRange(ops, at, 1, &value);
  (void)ops->EndWrite(ops, at, 1);
  if (!written) return EFI_DEVICE_ERROR;
  const UINT8* data = nullptr;
  UINTN size = 0;
  return FindVariableData(name, &EFI_GLOBAL_VARIABLE, nullptr, &data, &size);
}

}  // namespace

void InitSecureBootState() {
  // The boot values first: nothing of an earlier boot is assumed.
  gSecureBoot.SecureBootState = SECURE_BOOT_USER;
  gSecureBoot.VendorKeysFlag = 1;
  CopyMem(gSecureBoot.SecureBootSetupCopy, kSecureBootSetupDefaults,
          sizeof(kSecureBootSetupDefaults));

  UINT8 stored = 0;
  if (ReadFirstByte(u"DeploymentModeNv", &DEPLOYMENT_MODE_NV_GUID, &stored)) {
    gSecureBoot.SecureBootState = stored;
  }
  if (ReadFirstByte(u"VendorKeysNv", &VENDOR_KEYS_NV_GUID, &stored)) {
    gSecureBoot.VendorKeysFlag = stored;
  }
  ReadSecureBootSetup();
  // Without the service authenticated writes are refused; start-up goes on.
  (void)LocateSignatureService();
}

EFI_STATUS ChangeSecureBootState(UINT32 newState) {
  const UINT32 current = gSecureBoot.SecureBootState;
  if (current != SECURE_BOOT_USER && current != SECURE_BOOT_SETUP) return EFI_INVALID_PARAMETER;
  const EFI_STATUS status = WriteDeploymentMode(newState);
  if (EFI_ERROR(status)) return status;
  // "SetupMode" changes only when the published value does: User to Setup or
  // Audit, Setup to User.
  if (newState >= kPublishedStates) return EFI_SUCCESS;
  const UINT8 published = kPublishedSetupMode[newState];
  if (published == kPublishedSetupMode[current]) return EFI_SUCCESS;
  return WriteStateByte(u"SetupMode", published);
}

EFI_STATUS WriteStateByte(const CHAR16* name, UINT8 value) {
  const VariableStore* store = nullptr;
  UINT8* inPlace = InPlaceStateByte(name, &store);
  EFI_STATUS status;
  if (inPlace != nullptr) {
    status = OverwriteStateByte(name, inPlace, store, value);
  } else {
    EFI_GUID guid = EFI_GLOBAL_VARIABLE;
    status = SetFirmwareOwnedVariable(const_cast<CHAR16*>(name), &guid, kBsRt, 1, &value);
  }
  // The caller's write refreshes only the copy of its own store.
  if (!EFI_ERROR(status)) RefreshMirrorAfterWrite(kBsRt, 1);
  return status;
}

EFI_STATUS WriteDeploymentMode(UINT32 state) {
  EFI_GUID guid = DEPLOYMENT_MODE_NV_GUID;
  UINT8 stored = static_cast<UINT8>(state);
  const EFI_STATUS status = SetFirmwareOwnedVariable(const_cast<CHAR16*>(u"DeploymentModeNv"),
                                                     &guid, kNvBsRt, 1, &stored);
  if (EFI_ERROR(status)) return status;
  gSecureBoot.SecureBootState = state;
  RefreshMirrorAfterWrite(kNvBsRt, 1);
  return status;
}

bool IsPlatformKeyEnrolled() {
  UINT32 attributes = 0;
  const UINT8* data = nullptr;
  UINTN size = 0;
  if (EFI_ERROR(FindVariableData(u"PK", &EFI_GLOBAL_VARIABLE, &attributes, &data, &size))) {
    return false;
  }
  return (attributes & (EFI_VARIABLE_AUTHENTICATED_WRITE_ACCESS |
                        EFI_VARIABLE_TIME_BASED_AUTHENTICATED_WRITE_ACCESS)) != 0;
}

void CompleteInterruptedEnrolment() {
  if (gSecureBoot.SecureBootState == SECURE_BOOT_SETUP && IsPlatformKeyEnrolled()) {
    (void)ChangeSecureBootState(SECURE_BOOT_USER);
  }
}
