// The answer of a GetVariable hook that serves bytes of another variable.
#pragma once

#include "uefi/efi_status.h"

// Answers a read with the `size` bytes at `bytes` and `attributes`, as
// GetVariable does: the attributes whenever the caller asks for them, then
//   EFI_BUFFER_TOO_SMALL  *DataSize below `size`; it receives `size`
//   EFI_SUCCESS           the bytes are in Data, *DataSize is `size`
EFI_STATUS AnswerRedirectedRead(const UINT8* bytes, UINTN size, UINT32 attributes,
                                UINT32* Attributes, UINTN* DataSize, void* Data);
