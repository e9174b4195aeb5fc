// Device-level steps shared by the FlashStoreAccess slots.
#pragma once

#include "maintenance/flash_store_access.h"
#include "maintenance/status_codes.h"

inline FlashStoreAccess* FlashInstance(const StoreAccessOps* ops) {
  // Every flash slot receives the instance itself, whose first member is the table.
  return const_cast<FlashStoreAccess*>(reinterpret_cast<const FlashStoreAccess*>(ops));
}

inline UINT64 FlashAddressOf(const FlashStoreAccess* flash, const UINT8* address) {
  return reinterpret_cast<UINTN>(address) + static_cast<UINT64>(flash->FlashOffset);
}

// Write; on failure reports the flash error (unless at runtime). TRUE on success.
// Inline: a record write calls it once per range it programs.
inline bool FlashWrite(FlashDevice* device, UINT64 address, UINTN size, const void* data) {
  if (size == 0) return true;
  if (EFI_ERROR(device->Write(address, size, data))) {
    ReportFlashError();
    return false;
  }
  return true;
}

// Erases [address, address + size) and keeps the bytes that share its first and
// last 4 KiB blocks. Needs a scratch slot when the range is not block-aligned.
bool FlashErase(FlashDevice* device, UINT64 address, UINTN size);

// Makes memory equal flash again after a failed change; a failed read is not
// reported further.
void ReadBack(FlashDevice* device, UINT64 address, UINTN size, UINT8* memory);

// EnableWrites; on failure reports the flash error (unless at runtime).
bool EnableFlashWrites(FlashDevice* device);
