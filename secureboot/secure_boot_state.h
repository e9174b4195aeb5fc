// The secure boot mode: read at start-up, changed only after a write of "PK",
// published through "SetupMode" and kept in "DeploymentModeNv".
#pragma once

#include "uefi/efi_guid.h"
#include "uefi/efi_status.h"

inline constexpr EFI_GUID DEPLOYMENT_MODE_NV_GUID = MakeGuid("97E8965F-C761-4F48-B6E4-9FFA9CB2A2D6");
inline constexpr EFI_GUID VENDOR_KEYS_NV_GUID = MakeGuid("550E42E1-B6FA-4E99-BBD9-1A901F001D7A");

// Start-up: the mode from "DeploymentModeNv" (User without it), the vendor-keys
// flag from "VendorKeysNv" (1 without it), "SecureBootSetup", and the signature
// service (or a notification for it). Writes nothing.
void InitSecureBootState();

// The end of start-up, once every store is adopted and mirrored: an enrolment
// cut by a power loss after its PK record and before its mode record left a PK
// with the stored mode still Setup; the change to User that the PK write began
// is completed. Any other stored mode is left as it is.
void CompleteInterruptedEnrolment();

// The only writer of "DeploymentModeNv" and "SetupMode". Leaves only User and
// Setup; from Audit or Deployed EFI_INVALID_PARAMETER and nothing is written.
//   otherwise the status of the write that failed, or EFI_SUCCESS
[[nodiscard]] EFI_STATUS ChangeSecureBootState(UINT32 newState);

// A one-byte EFI_GLOBAL_VARIABLE with BOOTSERVICE_ACCESS and RUNTIME_ACCESS
// ("SetupMode", "VendorKeys"): overwritten in place when it exists with one
// byte, otherwise written through SetFirmwareOwnedVariable.
[[nodiscard]] EFI_STATUS WriteStateByte(const CHAR16* name, UINT8 value);

// "DeploymentModeNv" = the low byte of `state`; gSecureBoot.SecureBootState
// follows only on success.
[[nodiscard]] EFI_STATUS WriteDeploymentMode(UINT32 state);

// "PK" exists with an authenticated-write attribute.
bool IsPlatformKeyEnrolled();
