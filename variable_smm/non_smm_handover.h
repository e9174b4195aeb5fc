// Taking over from the non-SMM variable driver: the "NvramMailBox" variable it
// leaves, the store copies it keeps (which become the StoreMirror), and its
// volatile variables (and, in memory-only mode, its main store).
//
// Everything here lies in ordinary memory that other code may change at any
// time: each value is read once into SMRAM, and each range is confirmed to lie
// outside SMRAM before it is read or recorded.
#pragma once

#include "uefi/efi_status.h"

// The 24-byte value of "NvramMailBox" under VendorNvramGuid.
struct NvramMailbox {
  UINT64 NonSmmState;           // the non-SMM driver's 0x300-byte state block
  UINT64 HandlerReadyCallback;  // EFI_STATUS EFIAPI (*)(void), called once
  UINT64 SyncFlags;             // the two sync bytes
};
static_assert(sizeof(NvramMailbox) == 24);

// What start-up learns from the non-SMM state block, copied into SMRAM.
struct NonSmmStores {
  UINT64 MainBase;
  UINT64 MainSize;
  UINT32 MainHeaderSize;
  UINT64 VolatileBase;
  UINT64 VolatileSize;
};

// Reads the mailbox through the system table's runtime services.
//   EFI_INVALID_PARAMETER  its value is not 24 bytes
//   otherwise GetVariable's status
[[nodiscard]] EFI_STATUS ReadNvramMailbox(NvramMailbox* mailbox);

// Deletes the mailbox; a second load of the driver then finds none.
void DeleteNvramMailbox();

// Reads the two store descriptors that the state block names.
//   EFI_INVALID_PARAMETER   a null state block or descriptor address
//   EFI_SECURITY_VIOLATION  the block's descriptor fields or a descriptor lie in SMRAM
[[nodiscard]] EFI_STATUS ReadNonSmmStores(const NvramMailbox& mailbox, NonSmmStores* stores);

// Fills gServices.Mirror. A copy or sync-byte range that lies in SMRAM gives the
// mirror up for the boot (MirrorDisabled) instead.
void FillStoreMirror(const NvramMailbox& mailbox, const NonSmmStores& stores);

// Copies a non-SMM store image over one of ours and scans it again.
//   EFI_INVALID_PARAMETER   the sizes differ
//   EFI_SECURITY_VIOLATION  the non-SMM image lies in SMRAM
[[nodiscard]] EFI_STATUS AdoptStoreCopy(struct VariableStore* store, UINT64 base, UINT64 size);

// Calls HandlerReadyCallback.
//   EFI_INVALID_PARAMETER   a null callback
//   EFI_SECURITY_VIOLATION  its address lies in SMRAM
//   otherwise the callback's status
[[nodiscard]] EFI_STATUS SignalHandlerReady(const NvramMailbox& mailbox);
