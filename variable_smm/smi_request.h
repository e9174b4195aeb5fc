// The parameter block of one request to the communication SMI handler, and the
// copies in and out of it that the function steps share.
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
