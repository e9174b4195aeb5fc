/*
 * Decodes a list header from raw bytes into a view that points into those bytes, from which entry
 * counts and addresses are then computed, so the bytes must outlive the view.
 */
#include "secureboot/signature_list_header.h"

#include "base/little_endian.h"

bool ReadSignatureListHeader(const UINT8* list, UINTN remaining, SignatureListView* view) {
  if (remaining < sizeof(EFI_SIGNATURE_LIST)) return false;
  const UINT32 listSize = ReadLe32(list + offsetof(EFI_SIGNATURE_LIST, SignatureListSize));
  // Only the upper bound is checked here: a size of 0 passes, and ReadWalkedList rejects it.
  if (listSize > remaining) return false;
  view->List = list;
  view->ListSize = listSize;
  view->HeaderSize = ReadLe32(list + offsetof(EFI_SIGNATURE_LIST, SignatureHeaderSize));
  view->SignatureSize = ReadLe32(list + offsetof(EFI_SIGNATURE_LIST, SignatureSize));
  return true;
}

bool ReadWalkedList(const UINT8* list, UINTN remaining, SignatureListView* view) {
  // Read into a local so that a too-short list leaves *view untouched.
  SignatureListView read;
  if (!ReadSignatureListHeader(list, remaining, &read) || read.ListSize < sizeof(EFI_SIGNATURE_LIST)) {
    return false;
  }
  *view = read;
  return true;
}

UINT64 SignatureListView::EntryCount() const {
  // Summed in 64 bits, so a huge HeaderSize cannot wrap; ListSize 76, HeaderSize 0 and
  // SignatureSize 48 give (76 - 28) / 48 = 1.
  const UINT64 headers = UINT64{sizeof(EFI_SIGNATURE_LIST)} + HeaderSize;
  if (SignatureSize == 0 || ListSize < headers) return 0;
  return (ListSize - headers) / SignatureSize;
}

const UINT8* SignatureListView::Entry(UINT64 index) const {
  // Not bounds-checked: index must be below EntryCount().
  return List + sizeof(EFI_SIGNATURE_LIST) + HeaderSize + index * SignatureSize;
}
