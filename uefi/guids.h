// GUIDs defined by UEFI that the variable service uses.
#pragma once

#include "uefi/efi_guid.h"

inline constexpr EFI_GUID EFI_GLOBAL_VARIABLE = MakeGuid("8BE4DF61-93CA-11D2-AA0D-00E098032B8C");
inline constexpr EFI_GUID EFI_IMAGE_SECURITY_DATABASE_GUID =
    MakeGuid("D719B2CB-3D3A-4596-A3BC-DAD00E67656F");
