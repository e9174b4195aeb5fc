// EFI_SIGNATURE_LISTs laid down byte by byte, with every size field free, for
// tests of the code that reads them.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "uefi/signature_list.h"

namespace sigtest {

using Bytes = std::vector<std::uint8_t>;

inline void PutLe32(Bytes& out, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

inline std::uint32_t GetLe32(const std::uint8_t* at) {
  return static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8 |
         static_cast<std::uint32_t>(at[2]) << 16 | static_cast<std::uint32_t>(at[3]) << 24;
}

inline void Append(Bytes& out, const void* bytes, std::size_t size) {
  const auto* first = static_cast<const std::uint8_t*>(bytes);
  out.insert(out.end(), first, first + size);
}

// An owner GUID told apart by one byte.
inline EFI_GUID Owner(std::uint8_t tag) {
  EFI_GUID owner = MakeGuid("77FA9ABD-0359-4D32-BD60-28F4E78F784B");
  owner.Data4[7] = tag;
  return owner;
}

struct Entry {
  EFI_GUID Owner;
  Bytes Data;
};

// A list of `type` whose fields are computed from its parts unless given:
// SignatureSize from the first entry (16 + data), SignatureListSize from all.
struct List {
  EFI_GUID Type = EFI_CERT_SHA256_GUID;
  std::vector<Entry> Entries{};
  Bytes TypeHeader{};  // SignatureHeaderSize bytes
  Bytes Rest{};        // bytes after the last entry, inside the list
  std::int64_t ListSize = -1;
  std::int64_t SignatureSize = -1;

  Bytes Encode() const {
    Bytes out;
    Append(out, &Type, sizeof(Type));
    out.resize(sizeof(EFI_SIGNATURE_LIST));
    Append(out, TypeHeader.data(), TypeHeader.size());
    for (const Entry& entry : Entries) {
      Append(out, &entry.Owner, sizeof(entry.Owner));
      Append(out, entry.Data.data(), entry.Data.size());
    }
    Append(out, Rest.data(), Rest.size());
    const std::uint32_t signatureSize =
        SignatureSize >= 0 ? static_cast<std::uint32_t>(SignatureSize)
                           : static_cast<std::uint32_t>(
                                 Entries.empty() ? 0 : sizeof(EFI_GUID) + Entries[0].Data.size());
    PutLe32(out, 16, ListSize >= 0 ? static_cast<std::uint32_t>(ListSize)
                                   : static_cast<std::uint32_t>(out.size()));
    PutLe32(out, 20, static_cast<std::uint32_t>(TypeHeader.size()));
    PutLe32(out, 24, signatureSize);
    return out;
  }
};

inline Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// Signature data of `size` bytes told apart by `tag`.
inline Bytes Hash(std::uint8_t tag, std::size_t size = 32) {
  Bytes data(size, 0x5A);
  if (size != 0) data[0] = tag;
  return data;
}

}  // namespace sigtest
