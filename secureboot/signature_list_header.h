// Reading one EFI_SIGNATURE_LIST header out of a variable's bytes, which carry
// no alignment, for the walks over signature lists: the list must lie whole in
// the bytes that remain, so that no walk reads past its data.
#pragma once

#include "uefi/signature_list.h"

// The header fields of the list at `list`, and where its entries start.
struct SignatureListView {
  const UINT8* List;  // the 28-byte header
  UINT32 ListSize;    // SignatureListSize
  UINT32 HeaderSize;  // SignatureHeaderSize
  UINT32 SignatureSize;

  const UINT8* Type() const { return List; }
  // Entries that fit after the headers: 0 for a SignatureSize of 0, or a list
  // too short for its own headers. A remainder after the last entry is no entry.
  UINT64 EntryCount() const;
  const UINT8* Entry(UINT64 index) const;
};

// Reads the header at `list` when `remaining` bytes hold the header and the
// whole SignatureListSize; false otherwise (a short tail), and *view is left.
[[nodiscard]] bool ReadSignatureListHeader(const UINT8* list, UINTN remaining,
                                           SignatureListView* view);

// The same, for the walks that compare signatures: a list shorter than its own
// 28-byte header also ends the walk, which would otherwise not move on.
[[nodiscard]] bool ReadWalkedList(const UINT8* list, UINTN remaining, SignatureListView* view);
