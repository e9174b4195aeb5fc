// RemoveDuplicateSignatures: the stored signatures indexed once (in chunks
// when a scratch slot cannot hold them all), then one pass over the new lists
// per chunk that looks every new signature up and compacts the lists in place.
//
// Comparing each stored entry with every new entry, stored entries in order,
// removes exactly the new entries whose data some stored entry of the same
// type and size holds. How a list that loses all its entries ends depends only
// on the last stored entry to reach it, the one stored last among the first
// matches of its entries: the list is removed whole when that stored entry
// found it with one entry left, which is when no other entry of the list
// matched it too; otherwise that entry removed two or more one by one and the
// header stays. A chunk's pass leaves the lists as the stored entries before
// the chunk's end would, so the next chunk goes on from there.
#include "secureboot/duplicate_signatures.h"

#include "base/base_memory.h"
#include "base/little_endian.h"
#include "secureboot/signature_index.h"
#include "secureboot/signature_list_view.h"
#include "uefi/signature_list.h"

namespace {

bool Overlap(const UINT8* a, UINTN aSize, const UINT8* b, UINTN bSize) {
  const UINTN first = AddressOf(a);
  const UINTN second = AddressOf(b);
  return first < second ? second - first < aSize : first - second < bSize;
}

// Writes the list (read at list.Bytes) compacted at `out`, at or before it;
// returns the bytes written. Reads of the list only ever run ahead of writes.
UINTN CompactList(UINT8* out, const SignatureListView& list, const SignatureIndex& index) {
  const UINT64 count = list.EntrySize < sizeof(EFI_GUID) ? 0 : list.EntryCount;
  if (count == 0) {
    CopyMem(out, list.Bytes, list.ListSize);
    return list.ListSize;
  }
  const UINTN headers = sizeof(EFI_SIGNATURE_LIST) + list.HeaderSize;
  const UINT32 size = list.EntrySize;
  const UINT8* entries = list.Bytes + headers;
  CopyMem(out, list.Bytes, headers);  // the type is read from the copy from here on
  UINT8* write = out + headers;
  UINT64 kept = 0;
  bool matched = false;
  UINT64 lastMatch = 0;   // the latest stored entry that is the first match of an entry here
  UINT64 lastGroup = 0;   // entries here whose first match it is
  for (UINT64 i = 0; i < count; ++i) {
    const UINT8* entry = entries + i * size;
    const UINT8* data = entry + sizeof(EFI_GUID);
    const SignatureKey key{.Type = out, .SignatureSize = size, .Data = data,
                           .Hash = HashSignature(out, size, data)};
    UINT64 at = 0;
    if (!index.Find(key, &at)) {
      CopyMem(write, entry, size);
      write += size;
      ++kept;
    } else if (!matched || at > lastMatch) {
      matched = true;
      lastMatch = at;
      lastGroup = 1;
    } else if (at == lastMatch) {
      ++lastGroup;
    }
  }
  if (kept == 0 && lastGroup == 1) return 0;
  const UINTN rest = list.ListSize - headers - count * size;  // bytes after the last entry
  CopyMem(write, entries + count * size, rest);
  const UINT32 listSize = static_cast<UINT32>(list.ListSize - (count - kept) * size);
  WriteLe32(out + offsetof(EFI_SIGNATURE_LIST, SignatureListSize), listSize);
  return listSize;
}

// One pass of the new lists against the index's chunk.
UINTN RemoveIndexed(UINT8* bytes, UINTN size, const SignatureIndex& index) {
  UINTN read = 0;
  UINTN write = 0;
  SignatureListView list;
  while (ReadSignatureList(bytes + read, size - read, &list)) {
    write += CompactList(bytes + write, list, index);
    read += list.ListSize;
  }
  CopyMem(bytes + write, bytes + read, size - read);  // the tail that is no list
  return write + (size - read);
}

}  // namespace

EFI_STATUS RemoveDuplicateSignatures(void* newData, UINTN* newSize, const void* existingData,
                                     UINTN existingSize) {
  auto* bytes = static_cast<UINT8*>(newData);
  const auto* existing = static_cast<const UINT8*>(existingData);
  if (existing == nullptr || existingSize == 0 || existing == bytes) return EFI_SUCCESS;
  if (*newSize == 0) return EFI_ALREADY_STARTED;
  if (Overlap(bytes, *newSize, existing, existingSize)) return EFI_SUCCESS;

  SignatureIndex index;
  const EFI_STATUS status = index.Open(existing, existingSize);
  if (EFI_ERROR(status)) return status;
  UINTN size = *newSize;
  while (size != 0 && index.FillNextChunk()) size = RemoveIndexed(bytes, size, index);
  index.Close();
  *newSize = size;
  return size == 0 ? EFI_ALREADY_STARTED : EFI_SUCCESS;
}
