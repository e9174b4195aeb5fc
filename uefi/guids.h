// GUIDs of the UEFI-defined and memory-overwrite variables that the variable service uses.
#pragma once

#include "uefi/efi_guid.h"

inline constexpr EFI_GUID EFI_GLOBAL_VARIABLE = MakeGuid("8BE4DF61-93CA-11D2-AA0D-00E098032B8C");
inline constexpr EFI_GUID EFI_IMAGE_SECURITY_DATABASE_GUID =
    MakeGuid("D719B2CB-3D3A-4596-A3BC-DAD00E67656F");
// Vendor GUID of the "HwErrRec####" hardware error record variables.
inline constexpr EFI_GUID EFI_HARDWARE_ERROR_VARIABLE_GUID =
    MakeGuid("414E6BDD-E47B-47CC-B244-BB61020CF516");
// "MemoryOverwriteRequestControl": clear memory at the next reset.
inline constexpr EFI_GUID MEMORY_ONLY_RESET_CONTROL_GUID =
    MakeGuid("E20939BE-32D4-41BE-A150-897F85D49829");
// "MemoryOverwriteRequestControlLock", which locks that request.
inline constexpr EFI_GUID MEMORY_OVERWRITE_REQUEST_CONTROL_LOCK_GUID =
    MakeGuid("BB983CCF-151D-40E1-A07B-4A17BE168292");
