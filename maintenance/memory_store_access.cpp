// StoreAccessOps of stores that live only in memory.
#include "maintenance/memory_store_access.h"

#include "maintenance/region_state.h"
#include "maintenance/status_codes.h"
#include "base/base_memory.h"
#include "store/changed_ranges.h"
#include "store/store_header.h"

namespace {

BOOLEAN MemoryBeginWrite(const StoreAccessOps*, UINT8*, UINTN) { return 1; }
BOOLEAN MemoryEndWrite(const StoreAccessOps*, UINT8*, UINTN) { return 1; }

BOOLEAN MemoryEraseRange(const StoreAccessOps*, UINT8* address, UINTN size) {
  NoteStoreBytesChanged(address, size);
  SetMem(address, size, 0xFF);
  return 1;
}

BOOLEAN MemoryWriteRange(const StoreAccessOps*, UINT8* address, UINTN size, const void* data) {
  NoteStoreBytesChanged(address, size);
  CopyWrittenRange(address, data, size);
  return 1;
}

// Clears the image after its headers; an image without a volume header is
// cleared whole. The calls go through the table passed in.
EFI_STATUS MemoryBeginRewrite(const StoreAccessOps* ops, UINT8* image, UINT64 size) {
  ReportRewriteProgress();
  const UINT32 header = GetStoreHeaderSize(image, size);
  // An image too small for the headers it claims is cleared whole, like one
  // without a volume header.
  const UINT64 headers = header + FFS_FILE_HEADER_SIZE;
  const UINT64 dataStart = header == 0 || headers > size ? 0 : headers;
  if (!ops->BeginWrite(ops, image, size)) return EFI_DEVICE_ERROR;
  const BOOLEAN erased = ops->EraseRange(ops, image + dataStart, size - dataStart);
  (void)ops->EndWrite(ops, image, size);
  return erased ? EFI_SUCCESS : EFI_DEVICE_ERROR;
}

EFI_STATUS MemoryEndRewrite(const StoreAccessOps*, BOOLEAN, UINT8*) { return EFI_SUCCESS; }
EFI_STATUS MemoryRelocate(const StoreAccessOps*, UINT8*) { return EFI_SUCCESS; }
EFI_STATUS MemoryVerifyMedium(const StoreAccessOps*, UINT8*) { return EFI_SUCCESS; }
EFI_STATUS MemoryLoad(const StoreAccessOps*, UINT8*, UINT64, BOOLEAN, UINT32*) { return EFI_SUCCESS; }

}  // namespace

const StoreAccessOps MemoryStoreAccess = {
    MemoryBeginWrite,   MemoryEndWrite,   MemoryEraseRange,   MemoryWriteRange, MemoryBeginRewrite,
    MemoryEndRewrite,   MemoryRelocate,   MemoryVerifyMedium, MemoryLoad,
};
