// GUIDs of this system's own NVRAM format and interfaces.
#pragma once

#include "uefi/efi_guid.h"

// Mailbox variable, communication SMI and private variable protocol.
inline constexpr EFI_GUID VendorNvramGuid = MakeGuid("45AC8863-E3FA-4A38-A23C-00BCD10CBD50");
// Vendor GUID of the "StdDefaults" and "MfgDefaults" variables that hold defaults stores.
inline constexpr EFI_GUID DefaultsVariableGuid = MakeGuid("4599D26F-1A11-49B8-B91F-858745CFF824");
// Name of the raw FFS file that holds the records of a main-store volume.
inline constexpr EFI_GUID NvramFileGuid = MakeGuid("CEF5B9A3-476D-497F-9FDC-E98143E0422C");
