// Byte-memory primitives of the drivers. They compile to the compiler's
// builtins; a firmware build resolves the calls those emit to the driver's own
// memcpy/memset/memmove/memcmp (freestanding_runtime.cpp), a host build to the
// C library.
#pragma once

#include "uefi/efi_types.h"

inline void* CopyMem(void* destination, const void* source, UINTN length) {
  return __builtin_memmove(destination, source, length);
}

inline void* SetMem(void* buffer, UINTN length, UINT8 value) {
  return __builtin_memset(buffer, value, length);
}

inline void* ZeroMem(void* buffer, UINTN length) { return __builtin_memset(buffer, 0, length); }

// Returns 0 when the two ranges hold the same bytes.
inline int CompareMem(const void* a, const void* b, UINTN length) {
  return __builtin_memcmp(a, b, length);
}

// Address of a pointer as an integer: range checks compare addresses this way so
// that a pointer outside an image never takes part in pointer arithmetic.
inline UINTN AddressOf(const void* pointer) { return reinterpret_cast<UINTN>(pointer); }
