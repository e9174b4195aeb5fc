// Appending little-endian fields to a byte string, for the structures the
// tool lays out itself (signature lists, authentication descriptors).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "uefi/efi_guid.h"

namespace nvramctl {

using Bytes = std::vector<std::uint8_t>;

inline void AppendBytes(Bytes& out, std::span<const std::uint8_t> bytes) {
  out.insert(out.end(), bytes.begin(), bytes.end());
}

// The low `width` bytes of `value`, least significant first.
inline void AppendLittleEndian(Bytes& out, std::uint64_t value, int width) {
  for (int i = 0; i < width; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// The GUID in its UEFI byte order (Data1-Data3 little-endian, Data4 as is).
inline void AppendGuid(Bytes& out, const EFI_GUID& guid) {
  AppendLittleEndian(out, guid.Data1, 4);
  AppendLittleEndian(out, guid.Data2, 2);
  AppendLittleEndian(out, guid.Data3, 2);
  AppendBytes(out, guid.Data4);
}

}  // namespace nvramctl
