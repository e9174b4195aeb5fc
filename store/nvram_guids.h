// GUIDs of this system's own NVRAM format and interfaces.
#pragma once

#include "uefi/efi_guid.h"

// Mailbox variable, communication SMI and private variable protocol.
inline constexpr EFI_GUID VendorNvramGuid = MakeGuid("45AC8863-E3FA-4A38-A23C-00BCD10CBD50");
// Vendor GUID of the "StdDefaults" and "MfgDefaults" variables that hold defaults stores.
inline constexpr EFI_GUID DefaultsVariableGuid = MakeGuid("4599D26F-1A11-49B8-B91F-858745CFF824");
// Name of the raw FFS file that holds the records of a main-store volume.
inline constexpr EFI_GUID NvramFileGuid = MakeGuid("CEF5B9A3-476D-497F-9FDC-E98143E0422C");
// GUID extension HOB that describes the NVRAM regions (NvramHandOffBlock).
inline constexpr EFI_GUID NvramHobGuid = MakeGuid("C0EC00FD-C2F8-4E47-90EF-9C8155285BEC");
// Firmware file whose raw section holds the build-time "StdDefaults" and "MfgDefaults".
inline constexpr EFI_GUID DefaultsFileGuid = MakeGuid("9221315B-30BB-46B5-813E-1B1BF4712BD3");
// SMM configuration table entry: the switch of the runtime access check.
inline constexpr EFI_GUID RuntimeAccessControlGuid = MakeGuid("F7CA7568-5A09-4D2C-8A9B-758468592AE2");
// NvramUpdateProtocol: carrying variables into a new NVRAM image, moving the store.
inline constexpr EFI_GUID NvramUpdateProtocolGuid = MakeGuid("F3224A5E-17A3-47C2-A38B-481456863C74");
