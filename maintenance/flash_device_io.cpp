#include "maintenance/flash_device_io.h"

#include "maintenance/status_codes.h"
#include "store/scratch_pool.h"

void ReadBack(FlashDevice* device, UINT64 address, UINTN size, UINT8* memory) {
  (void)device->Read(address, size, memory);
}

bool EnableFlashWrites(FlashDevice* device) {
  if (EFI_ERROR(device->EnableWrites())) {
    ReportFlashError();
    return false;
  }
  return true;
}

bool FlashErase(FlashDevice* device, UINT64 address, UINTN size) {
  if (size == 0) return true;
  const UINT64 head = address % FLASH_BLOCK_SIZE;
  const UINT64 end = address + size;
  const UINT64 tail = FLASH_BLOCK_SIZE - 1 - ((end - 1) % FLASH_BLOCK_SIZE);
  const UINT64 blockStart = address - head;

  // The device erases whole blocks: save what lies around the range first.
  UINT8* saved = nullptr;
  if (head + tail != 0) {
    saved = static_cast<UINT8*>(AcquireScratch(head + tail));
    if (saved == nullptr) return false;
    if ((head != 0 && EFI_ERROR(device->Read(blockStart, head, saved))) ||
        (tail != 0 && EFI_ERROR(device->Read(end, tail, saved + head)))) {
      ReleaseScratch(saved);
      return false;
    }
  }
  // A power cut between the erase and the write-back loses the bytes around
  // the range: they exist only in the scratch slot then.
  bool ok = !EFI_ERROR(device->Erase(address, size));
  // They go back even after a failed erase: a part that fails mid-way may
  // have erased their blocks all the same, and where it did not, programming
  // the bytes that are there changes nothing.
  bool restored = true;
  if (head != 0) restored = FlashWrite(device, blockStart, head, saved);
  if (restored && tail != 0) restored = FlashWrite(device, end, tail, saved + head);
  ok = ok && restored;
  if (saved != nullptr) ReleaseScratch(saved);
  if (!ok) ReportFlashError(true);
  return ok;
}
