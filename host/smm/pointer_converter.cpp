/*
 * Adds the set offset to the pointer a caller hands in and records each call, refused ones
 * included.
 */
#include "host/smm/pointer_converter.h"

namespace host {

EFI_STATUS PointerConverter::Convert(UINTN debugDisposition, void** address) {
  if (address == nullptr) {
    calls_.push_back({debugDisposition, 0, 0, EFI_INVALID_PARAMETER});
    return EFI_INVALID_PARAMETER;
  }
  const UINTN before = reinterpret_cast<UINTN>(*address);
  EFI_STATUS status = EFI_SUCCESS;
  // A null pointer is not shifted under either status: with an offset of 0x1000 it stays 0 instead
  // of becoming 0x1000.
  if (before == 0) {
    if ((debugDisposition & EFI_OPTIONAL_PTR) == 0) status = EFI_INVALID_PARAMETER;
  } else {
    // Integer arithmetic: the converted value need not point at host memory.
    *address = reinterpret_cast<void*>(before + static_cast<UINTN>(offset_));
  }
  calls_.push_back({debugDisposition, before, reinterpret_cast<UINTN>(*address), status});
  return status;
}

}  // namespace host
