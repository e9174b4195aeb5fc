// The non-SMM variable driver's copies of the main and volatile store images,
// refreshed from the SMM images after every successful change. Start-up fills
// StoreMirror in once; the copies and SyncFlags are ordinary memory outside SMRAM.
#pragma once

#include "uefi/efi_types.h"

struct StoreMirror {
  UINT8* MainCopy;          // non-SMM copy of the main store image
  UINT64 MainCopySize;      // its size in bytes
  UINT32 MainHeaderSize;    // HeaderSize of the non-SMM main store descriptor
  UINT8* VolatileCopy;      // non-SMM copy of the volatile store image
  UINT64 VolatileCopySize;  // its size in bytes
  // Two bytes: [0] non-zero = the copies are invalid (the non-SMM side, or this
  // driver when it gives them up); [1] bit 0 main refreshed, bit 1 volatile
  // refreshed (this driver only ever sets them). Null: no copies are kept.
  UINT8* SyncFlags;
};

inline constexpr UINT8 MIRROR_MAIN_REFRESHED = 0x01;
inline constexpr UINT8 MIRROR_VOLATILE_REFRESHED = 0x02;

// Copies the chosen store images into their non-SMM copies when the store sizes
// and the main header size still match the copies; otherwise gives the copies
// up for the rest of the boot (MirrorDisabled, SyncFlags[0] = 1). Copies never
// exceed the sizes recorded in gServices.Mirror; once given up, nothing is copied.
// A copy takes only the ranges of its image changed since its last refresh
// (store/changed_ranges.h), or the whole image when they are not known.
void RefreshStoreMirror(bool copyMain, bool copyVolatile);

// What SetVariableDispatch does after a successful write: nothing once the
// mirror is given up; give it up when the non-SMM side marked it invalid;
// otherwise refresh both copies after a delete, else the copy of the store
// that the attributes name.
void RefreshMirrorAfterWrite(UINT32 Attributes, UINTN DataSize);
