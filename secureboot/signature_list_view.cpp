#include "secureboot/signature_list_view.h"

#include "base/base_memory.h"
#include "base/little_endian.h"
#include "uefi/signature_list.h"

bool ReadSignatureList(const UINT8* bytes, UINTN remaining, SignatureListView* list) {
  if (bytes == nullptr || remaining < sizeof(EFI_SIGNATURE_LIST)) return false;
  const UINT32 listSize = ReadLe32(bytes + offsetof(EFI_SIGNATURE_LIST, SignatureListSize));
  // A list smaller than its header cannot be stepped over: the walk would
  // stand still (size 0) or read its next header from inside this one.
  if (listSize < sizeof(EFI_SIGNATURE_LIST) || listSize > remaining) return false;
  list->Bytes = bytes;
  list->ListSize = listSize;
  list->HeaderSize = ReadLe32(bytes + offsetof(EFI_SIGNATURE_LIST, SignatureHeaderSize));
  list->EntrySize = ReadLe32(bytes + offsetof(EFI_SIGNATURE_LIST, SignatureSize));
  // 64-bit sums of 32-bit fields: nothing wraps.
  const UINT64 entriesStart = UINT64{sizeof(EFI_SIGNATURE_LIST)} + list->HeaderSize;
  list->EntryCount = (list->EntrySize == 0 || entriesStart > listSize)
                         ? 0
                         : static_cast<UINTN>((listSize - entriesStart) / list->EntrySize);
  return true;
}

bool SignatureListHasType(const SignatureListView& list, const EFI_GUID& type) {
  return CompareMem(list.Bytes + offsetof(EFI_SIGNATURE_LIST, SignatureType), &type,
                    sizeof(EFI_GUID)) == 0;
}

const UINT8* SignatureEntryData(const SignatureListView& list, UINTN index) {
  return list.Bytes + sizeof(EFI_SIGNATURE_LIST) + list.HeaderSize +
         index * list.EntrySize + sizeof(EFI_SIGNATURE_DATA);
}
