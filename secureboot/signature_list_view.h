// Reading EFI_SIGNATURE_LISTs where they are stored: at any byte address, with
// every size checked against the bytes that remain before anything is read.
#pragma once

#include "uefi/efi_guid.h"

// One list whose header and whole SignatureListSize lie within the bytes
// it was read from.
struct SignatureListView {
  const UINT8* Bytes;  // SignatureType, the first byte of the list
  UINT32 ListSize;     // SignatureListSize: at least the 28-byte header
  UINT32 HeaderSize;   // SignatureHeaderSize
  UINT32 EntrySize;    // SignatureSize: owner GUID and signature data
  UINTN EntryCount;    // whole entries inside ListSize; 0 when EntrySize is 0
};

// The list at `bytes`, `remaining` bytes of which may be read. False, with
// nothing read beyond `remaining`, when the header does not fit or
// SignatureListSize is below the header or above `remaining`.
[[nodiscard]] bool ReadSignatureList(const UINT8* bytes, UINTN remaining, SignatureListView* list);

[[nodiscard]] bool SignatureListHasType(const SignatureListView& list, const EFI_GUID& type);

// The signature data of entry `index` (below EntryCount): the EntrySize - 16
// bytes after its owner GUID.
[[nodiscard]] const UINT8* SignatureEntryData(const SignatureListView& list, UINTN index);
