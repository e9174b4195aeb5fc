// The table through which a store image is changed, started afresh, checked
// against its medium and loaded. Every store carries one (null for a read-only
// store); the instances live in maintenance/: MemoryStoreAccess for stores that
// exist only in memory, FlashStoreAccess for the main store on flash.
#pragma once

#include "base/base_memory.h"
#include "uefi/efi_status.h"

struct StoreAccessOps;

// Slots 0..3 take addresses inside the store's memory image.
using StoreBeginWrite = BOOLEAN (*)(const StoreAccessOps* ops, UINT8* address, UINTN size);
using StoreEndWrite = BOOLEAN (*)(const StoreAccessOps* ops, UINT8* address, UINTN size);
using StoreEraseRange = BOOLEAN (*)(const StoreAccessOps* ops, UINT8* address, UINTN size);
using StoreWriteRange = BOOLEAN (*)(const StoreAccessOps* ops, UINT8* address, UINTN size,
                                    const void* data);
using StoreBeginRewrite = EFI_STATUS (*)(const StoreAccessOps* ops, UINT8* image, UINT64 size);
using StoreEndRewrite = EFI_STATUS (*)(const StoreAccessOps* ops, BOOLEAN failed, UINT8* image);
using StoreRelocate = EFI_STATUS (*)(const StoreAccessOps* ops, UINT8* newImage);
using StoreVerifyMedium = EFI_STATUS (*)(const StoreAccessOps* ops, UINT8* image);
using StoreLoad = EFI_STATUS (*)(const StoreAccessOps* ops, UINT8* image, UINT64 size,
                                 BOOLEAN readOnly, UINT32* headerSize);

// Callers bracket writes between BeginWrite and EndWrite and call EndWrite
// whatever the writes returned; after WriteRange returns TRUE the image holds
// the bytes written, after FALSE the range equals what the medium holds.
struct StoreAccessOps {
  StoreBeginWrite BeginWrite;
  StoreEndWrite EndWrite;
  StoreEraseRange EraseRange;
  StoreWriteRange WriteRange;
  StoreBeginRewrite BeginRewrite;
  StoreEndRewrite EndRewrite;
  StoreRelocate Relocate;
  StoreVerifyMedium VerifyMedium;
  StoreLoad Load;
};
static_assert(sizeof(StoreAccessOps) == 9 * sizeof(void*));

// The bytes a WriteRange puts into the image. Names are programmed a character
// a call: one- and two-byte ranges are copied without a library call.
inline void CopyWrittenRange(UINT8* address, const void* data, UINTN size) {
  if (size == 1) {
    *address = *static_cast<const UINT8*>(data);
  } else if (size == 2) {
    UINT8 unit[2];
    __builtin_memcpy(unit, data, 2);
    __builtin_memcpy(address, unit, 2);
  } else {
    CopyMem(address, data, size);
  }
}
