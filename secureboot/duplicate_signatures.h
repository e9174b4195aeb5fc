// Dropping from an append to a key database the signatures it holds already.
#pragma once

#include "uefi/efi_status.h"

// Removes from the signature lists at `newData` (*newSize bytes, compacted in
// place) every entry whose data (after the owner GUID, which is not compared)
// equals that of an entry of the stored lists at `existingData` with the same
// SignatureType and SignatureSize. The result is that of comparing each stored
// entry in turn with every entry of the new lists: a list reduced to nothing
// is removed whole when its last remaining entry was its only one when a
// stored entry met it, and otherwise keeps its header without entries. Lists
// are walked while a header and the whole list remain and the list is no
// shorter than its header; the bytes after the last such list stay. A stored
// SignatureSize of 0 means no entries, and entries of fewer than 16 bytes are
// never equal. Stored data that shares bytes with the new data is not
// compared, since removing from one would change the other.
//   EFI_SUCCESS           *newSize bytes are left (or nothing was compared)
//   EFI_ALREADY_STARTED   nothing is left
//   EFI_OUT_OF_RESOURCES  no scratch slot for the index; nothing changed
[[nodiscard]] EFI_STATUS RemoveDuplicateSignatures(void* newData, UINTN* newSize,
                                                   const void* existingData, UINTN existingSize);
