// The checks of a store move, on the caller's addresses and on flash.
#include "maintenance/store_move_checks.h"

#include "base/base_memory.h"
#include "maintenance/region_state.h"
#include "store/nvram_guids.h"
#include "store/store_header.h"
#include "uefi/firmware_volume.h"

namespace {

// [address, address + size) lies within [base, end); `address + size` is
// known not to wrap.
bool WithinRange(UINT64 address, UINT64 size, UINT64 base, UINT64 end) {
  return address >= base && address + size <= end;
}

UINT32 FileSizeOf(const EFI_FFS_FILE_HEADER& file) {
  return UINT32{file.Size[0]} | (UINT32{file.Size[1]} << 8) | (UINT32{file.Size[2]} << 16);
}

}  // namespace

bool NewRegionsFit(const EFI_GCD_MEMORY_SPACE_DESCRIPTOR& range, UINT64 store, UINT64 backup,
                   UINT64 size) {
  if (range.BaseAddress == 0 || range.Length == 0) return false;
  if (range.BaseAddress > UINT64_MAX - range.Length) return false;
  if (store > UINT64_MAX - size || backup > UINT64_MAX - size) return false;
  const UINT64 end = range.BaseAddress + range.Length;
  if (!WithinRange(store, size, range.BaseAddress, end)) return false;
  if (backup == 0) return true;
  // A backup over the store would be erased by the first two-region rewrite.
  return WithinRange(backup, size, range.BaseAddress, end) &&
         (backup >= store + size || store >= backup + size);
}

bool NewRegionsHoldStore(FlashDevice* device, UINT64 store, UINT64 backup, UINT64 size,
                         UINT8* slot, UINT64 slotSize) {
  // Both areas are read whole, a slot at a time, so that the checks need no
  // memory of the new size: nothing has to grow before a refusal.
  for (UINT64 done = 0; backup != 0 && done < size;) {
    const UINT64 chunk = size - done < slotSize ? size - done : slotSize;
    if (EFI_ERROR(device->Read(backup + done, chunk, slot))) return false;
    for (UINT64 i = 0; i < chunk; ++i) {
      if (slot[i] != 0xFF) return false;
    }
    done += chunk;
  }
  // The first chunk, which holds the headers, is read last.
  for (UINT64 done = slotSize; done < size; done += slotSize) {
    const UINT64 chunk = size - done < slotSize ? size - done : slotSize;
    if (EFI_ERROR(device->Read(store + done, chunk, slot))) return false;
  }
  const UINT64 first = size < slotSize ? size : slotSize;
  if (EFI_ERROR(device->Read(store, first, slot))) return false;
  const UINT32 volumeHeader = GetStoreHeaderSize(slot, first);
  if (volumeHeader == 0 || first - volumeHeader < FFS_FILE_HEADER_SIZE) return false;
  EFI_FFS_FILE_HEADER file;
  CopyMem(&file, slot + volumeHeader, sizeof(file));
  return file.Type == EFI_FV_FILETYPE_RAW &&
         CompareMem(&file.Name, &NvramFileGuid, sizeof(EFI_GUID)) == 0 &&
         FileSizeOf(file) == size - volumeHeader;
}
