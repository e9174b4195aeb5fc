// The "VORDEXSetup" redirection: while "OLVIPSWFlagTable" says so, every reader
// of "VORDEXSetup" is served the copy kept in "SaveVORDEXSetup"; the stored
// "VORDEXSetup" is not touched. A member of GetVariableHooks.
#pragma once

#include "uefi/efi_guid.h"
#include "uefi/efi_status.h"

// EFI_UNSUPPORTED (the GetVariable chain goes on) unless this is a read of
// "VORDEXSetup" with a buffer, byte 0 of "OLVIPSWFlagTable" is non-zero and
// "SaveVORDEXSetup" holds from 82 to 163 bytes. Then bytes 1 to 81 of the saved
// value are the answer, with NV, BS and RT as attributes:
//   EFI_BUFFER_TOO_SMALL  *DataSize below 81; it receives 81
//   EFI_SUCCESS           the 81 bytes are in Data
EFI_STATUS SavedSetupReadHook(CHAR16* VariableName, EFI_GUID* VendorGuid, UINT32* Attributes,
                              UINTN* DataSize, void* Data);
