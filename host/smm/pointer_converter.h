// Runtime ConvertPointer: the identity by default, or a fixed offset applied to
// every pointer, as after SetVirtualAddressMap. Each call is recorded.
#pragma once

#include <vector>

#include "uefi/efi_status.h"

namespace host {

// DebugDisposition bit: a null *Address is left as it is instead of refused.
inline constexpr UINTN EFI_OPTIONAL_PTR = 0x00000001;

struct ConvertPointerCall {
  UINTN DebugDisposition;
  UINTN Before;  // *Address on entry (0 when Address was null)
  UINTN After;   // *Address on return
  EFI_STATUS Status;
};

class PointerConverter {
 public:
  // Added, modulo 2^64, to every converted pointer.
  void SetOffset(INTN offset) { offset_ = offset; }
  INTN Offset() const { return offset_; }

  //   EFI_INVALID_PARAMETER  null `address`, or null *address without EFI_OPTIONAL_PTR
  EFI_STATUS Convert(UINTN debugDisposition, void** address);

  const std::vector<ConvertPointerCall>& Calls() const { return calls_; }

 private:
  INTN offset_ = 0;
  std::vector<ConvertPointerCall> calls_;
};

}  // namespace host
