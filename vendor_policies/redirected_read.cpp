/*
 * Hands the served bytes to the caller only when its size can hold them; on EFI_BUFFER_TOO_SMALL
 * Data is left unwritten.
 */
#include "vendor_policies/redirected_read.h"

#include "base/base_memory.h"

EFI_STATUS AnswerRedirectedRead(const UINT8* bytes, UINTN size, UINT32 attributes,
                                UINT32* Attributes, UINTN* DataSize, void* Data) {
  if (Attributes != nullptr) *Attributes = attributes;
  if (*DataSize < size) {
    *DataSize = size;
    return EFI_BUFFER_TOO_SMALL;
  }
  *DataSize = size;
  CopyMem(Data, bytes, size);
  return EFI_SUCCESS;
}
