// Pieces of the communication SMI handler shared by its function files.
#pragma once

#include "base/base_memory.h"
#include "base/speculation_barrier.h"
#include "variable_smm/variable_smi_handler.h"

// The parameter block of one request: `Base` is 8-byte aligned and lies outside
// SMRAM, `Length` bytes of it may be used. Other processors may change these
// bytes at any time: read them once, into SMRAM, before checking them.
struct SmiRequest {
  UINT8* Base;
  UINTN Length;
};

// Copies `length` bytes of the request at `offset` into SMRAM at `destination`.
// The caller has checked offset + length against the request's Length.
inline void CopyFromRequest(const SmiRequest& request, UINTN offset, void* destination,
                            UINTN length) {
  CopyMem(destination, request.Base + offset, length);
  CompilerBarrier();  // every later use reads the copy, never the buffer again
}

// Writes `length` bytes from SMRAM into the request at `offset`.
inline void CopyToRequest(const SmiRequest& request, UINTN offset, const void* source,
                          UINTN length) {
  CopyMem(request.Base + offset, source, length);
}

// Address of a field of the request, as a typed pointer. Base is 8-byte aligned,
// so fields at their natural offsets are aligned too.
template <typename T>
T* RequestField(const SmiRequest& request, UINTN offset) {
  return reinterpret_cast<T*>(AddressOf(request.Base) + offset);
}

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

// The function steps: each returns the status that goes to the function code.
[[nodiscard]] EFI_STATUS SmiGetVariable(const SmiRequest& request);
[[nodiscard]] EFI_STATUS SmiSetVariable(const SmiRequest& request);
[[nodiscard]] EFI_STATUS SmiGetNextVariableName(const SmiRequest& request);
[[nodiscard]] EFI_STATUS SmiQueryVariableInfo(const SmiRequest& request);
[[nodiscard]] EFI_STATUS SmiRequestVariableLock(const SmiRequest& request);
[[nodiscard]] EFI_STATUS SmiExitBootServices(const SmiRequest& request);
