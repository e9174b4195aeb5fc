// Little-endian fields of on-flash and firmware-volume structures, read from
// and written to bytes that carry no alignment. Byte by byte, so that a reader
// never depends on the host's byte order or on an aligned address; the compiler
// turns each into a single load or store.
#pragma once

#include "uefi/efi_types.h"

inline constexpr UINT16 ReadLe16(const UINT8* bytes) {
  return static_cast<UINT16>(bytes[0] | (bytes[1] << 8));
}

// Three bytes, as NVAR links are stored.
inline constexpr UINT32 ReadLe24(const UINT8* bytes) {
  return static_cast<UINT32>(bytes[0]) | (static_cast<UINT32>(bytes[1]) << 8) |
         (static_cast<UINT32>(bytes[2]) << 16);
}

inline constexpr UINT32 ReadLe32(const UINT8* bytes) {
  return static_cast<UINT32>(ReadLe16(bytes)) | (static_cast<UINT32>(ReadLe16(bytes + 2)) << 16);
}

inline constexpr UINT64 ReadLe64(const UINT8* bytes) {
  return static_cast<UINT64>(ReadLe32(bytes)) | (static_cast<UINT64>(ReadLe32(bytes + 4)) << 32);
}

inline constexpr void WriteLe16(UINT8* bytes, UINT16 value) {
  bytes[0] = static_cast<UINT8>(value);
  bytes[1] = static_cast<UINT8>(value >> 8);
}

// The low three bytes of `value`.
inline constexpr void WriteLe24(UINT8* bytes, UINT32 value) {
  bytes[0] = static_cast<UINT8>(value);
  bytes[1] = static_cast<UINT8>(value >> 8);
  bytes[2] = static_cast<UINT8>(value >> 16);
}

inline constexpr void WriteLe32(UINT8* bytes, UINT32 value) {
  WriteLe16(bytes, static_cast<UINT16>(value));
  WriteLe16(bytes + 2, static_cast<UINT16>(value >> 16));
}

inline constexpr void WriteLe64(UINT8* bytes, UINT64 value) {
  WriteLe32(bytes, static_cast<UINT32>(value));
  WriteLe32(bytes + 4, static_cast<UINT32>(value >> 32));
}
