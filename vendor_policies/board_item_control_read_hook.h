// The "SIBoardItemControl" redirection: while byte 1 of "SIBoardFlagTable" is
// set, readers of "SIBoardItemControl" are served bytes 2 to 32 of the flag
// table instead. A member of GetVariableHooks.
#pragma once

#include "uefi/efi_guid.h"
#include "uefi/efi_status.h"

// EFI_UNSUPPORTED (the GetVariable chain goes on) unless this is a read of
// "SIBoardItemControl" with a buffer and "SIBoardFlagTable" holds exactly 33
// bytes with byte 1 non-zero. Then its bytes 2 to 32 are the answer, with the
// flag table's attributes:
//   EFI_BUFFER_TOO_SMALL  *DataSize below 31; it receives 31
//   EFI_SUCCESS           the 31 bytes are in Data
EFI_STATUS BoardItemControlReadHook(CHAR16* VariableName, EFI_GUID* VendorGuid,
                                    UINT32* Attributes, UINTN* DataSize, void* Data);
