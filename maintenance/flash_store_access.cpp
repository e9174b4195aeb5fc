// FlashStoreAccess: every change to the memory image is mirrored into flash.
#include "maintenance/flash_store_access.h"

#include "maintenance/flash_device_io.h"
#include "base/base_memory.h"
#include "maintenance/flash_load.h"
#include "maintenance/flash_rewrite.h"
#include "platform/platform_services.h"
#include "store/changed_ranges.h"

namespace {

BOOLEAN FlashBeginWrite(const StoreAccessOps* ops, UINT8*, UINTN) {
  return EnableFlashWrites(FlashInstance(ops)->Device) ? 1 : 0;
}

BOOLEAN FlashEndWrite(const StoreAccessOps* ops, UINT8*, UINTN) {
  return EFI_ERROR(FlashInstance(ops)->Device->DisableWrites()) ? 0 : 1;
}

bool IsErased(const UINT8* address, UINTN size) {
  UINTN at = 0;
  // Eight bytes at a time while aligned: most erase requests find erased space.
  if (AddressOf(address) % 8 == 0) {
    for (; at + 8 <= size; at += 8) {
      UINT64 word;
      CopyMem(&word, address + at, 8);
      if (word != ~UINT64{0}) return false;
    }
  }
  for (; at < size; ++at) {
    if (address[at] != 0xFF) return false;
  }
  return true;
}

BOOLEAN FlashEraseRange(const StoreAccessOps* ops, UINT8* address, UINTN size) {
  if (size == 0 || IsErased(address, size)) return 1;
  // Noted before the outcome is known: a failed erase reads the range back.
  NoteStoreBytesChanged(address, size);
  FlashStoreAccess* flash = FlashInstance(ops);
  const UINT64 target = FlashAddressOf(flash, address);
  if (FlashErase(flash->Device, target, size)) {
    SetMem(address, size, 0xFF);
    return 1;
  }
  ReadBack(flash->Device, target, size, address);
  return 0;
}

BOOLEAN FlashWriteRange(const StoreAccessOps* ops, UINT8* address, UINTN size, const void* data) {
  if (size == 0) return 1;
  NoteStoreBytesChanged(address, size);
  FlashStoreAccess* flash = FlashInstance(ops);
  const UINT64 target = FlashAddressOf(flash, address);
  if (FlashWrite(flash->Device, target, size, data)) {
    CopyWrittenRange(address, data, size);
    return 1;
  }
  ReadBack(flash->Device, target, size, address);
  return 0;
}

template <typename T>
void Convert(T* pointer) {
  void* address = reinterpret_cast<void*>(*pointer);
  // ConvertPointer leaves the value as it was when it cannot convert it.
  (void)PlatformConvertPointer(&address);
  *pointer = reinterpret_cast<T>(address);
}

EFI_STATUS FlashRelocate(const StoreAccessOps* ops, UINT8* newImage) {
  FlashStoreAccess* flash = FlashInstance(ops);
  Convert(&flash->CurrentRegion);
  flash->FlashOffset = static_cast<INT64>(flash->CurrentRegion - AddressOf(newImage));
  if (flash->AlternateRegion != 0) Convert(&flash->AlternateRegion);
  Convert(&flash->Device);
  StoreAccessOps& slots = flash->Ops;
  Convert(&slots.BeginWrite);
  Convert(&slots.EndWrite);
  Convert(&slots.EraseRange);
  Convert(&slots.WriteRange);
  Convert(&slots.BeginRewrite);
  Convert(&slots.EndRewrite);
  Convert(&slots.Relocate);
  Convert(&slots.VerifyMedium);
  Convert(&slots.Load);
  return EFI_SUCCESS;
}

}  // namespace

const FlashStoreAccess FlashStoreAccessTemplate = {
    {FlashBeginWrite, FlashEndWrite, FlashEraseRange, FlashWriteRange, FlashBeginRewrite,
     FlashEndRewrite, FlashRelocate, FlashVerifyMedium, FlashLoad},
    0,
    0,
    0,
    nullptr,
};
