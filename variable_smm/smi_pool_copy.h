// Request bytes copied into SMRAM pool, for the function steps that need more
// than a fixed-size block.
#pragma once

#include "variable_smm/smi_request.h"

// A copy of request bytes in SMRAM pool, released when it goes out of scope.
class SmiPoolCopy {
 public:
  SmiPoolCopy() = default;
  ~SmiPoolCopy();
  SmiPoolCopy(const SmiPoolCopy&) = delete;
  SmiPoolCopy& operator=(const SmiPoolCopy&) = delete;

  // Takes `length` (> 0) bytes of pool and copies the request's bytes at
  // `offset` into it; the caller has checked the range.
  //   EFI_OUT_OF_RESOURCES  the pool allocation failed
  [[nodiscard]] EFI_STATUS Take(const SmiRequest& request, UINTN offset, UINTN length);

  UINT8* Bytes() const { return bytes_; }
  CHAR16* Name() const { return reinterpret_cast<CHAR16*>(bytes_); }
  UINTN Length() const { return length_; }

  // The UCS-2 character at `index` (the caller keeps 2 * index + 2 <= Length()).
  CHAR16 CharAt(UINTN index) const;

 private:
  UINT8* bytes_ = nullptr;
  UINTN length_ = 0;
};
