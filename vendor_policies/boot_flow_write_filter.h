// The "BootFlow" write filter: while "SIBoardItemControl" arms it, a write of
// the value 6 to "BootFlow" is dropped and reported as done. The last member
// of SetVariablePreHooks.
#pragma once

#include "uefi/efi_guid.h"
#include "uefi/efi_status.h"

// EFI_SUCCESS, with nothing written, for a write to "BootFlow" whose first 4
// bytes are 6 (little-endian) while the stored "SIBoardItemControl" (at most
// 31 bytes) starts with 1, 0. EFI_UNSUPPORTED for everything else: the write
// goes on as usual.
EFI_STATUS BootFlowWriteFilter(CHAR16* VariableName, EFI_GUID* VendorGuid, UINT32 Attributes,
                               UINTN DataSize, void* Data);
