// The byte ranges of the main and volatile store images changed since their
// non-SMM copies were last refreshed, so that a refresh copies only those.
// The write and erase slots of the store access tables note what they touch;
// whatever changes an image in any other way marks it changed whole.
#pragma once

#include "uefi/efi_types.h"

inline constexpr UINT32 CHANGED_RANGE_SLOTS = 8;

// Offsets from the image base, [Start, End), disjoint and not adjacent. Tracked
// 0 (the boot value) means the whole image is to be copied: at the first
// refresh of a boot, after a rewrite, and when the ranges overflow the slots.
struct ChangedRanges {
  UINT32 Start[CHANGED_RANGE_SLOTS];
  UINT32 End[CHANGED_RANGE_SLOTS];
  UINT8 Count;
  BOOLEAN Tracked;
};

// Adds [start, end) to `ranges`, merged with every range it overlaps or touches.
void AddChangedRange(ChangedRanges* ranges, UINT32 start, UINT32 end);

// Starts a new account after the copy was brought up to date.
inline void RestartChangedRanges(ChangedRanges* ranges) {
  ranges->Count = 0;
  ranges->Tracked = 1;
}

// Notes `size` bytes at `address` changed when they lie in the main or the
// volatile store image; other images (temporary stores) have no copies.
void NoteStoreBytesChanged(const UINT8* address, UINTN size);

// The image at `image` (the main or the volatile store) changed in a way no
// range describes: its next refresh copies it whole.
void NoteStoreImageChanged(const UINT8* image);

// Both images are to be copied whole at their next refresh.
void NoteEveryStoreImageChanged();
