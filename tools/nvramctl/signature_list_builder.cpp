/*
 * Builds signature lists in their byte layout: ListHeader writes the header with the final size
 * worked out in advance, and the callers then append the entries. What they append has to match
 * the entry size and count they passed, because nothing goes back to correct the header.
 */
#include "signature_list_builder.h"

#include <cstdint>

#include "tool_error.h"

namespace nvramctl {

namespace {

Bytes ListHeader(const EFI_GUID& type, std::size_t signatureSize, std::size_t entries) {
  // Computed in 64 bits so that an oversized list is caught below and not cut to 32 bits. Two
  // SHA-256 entries of 16 + 32 bytes give 28 + 2 * 48 = 124.
  const std::uint64_t listSize =
      sizeof(EFI_SIGNATURE_LIST) + std::uint64_t{signatureSize} * std::uint64_t{entries};
  if (listSize > UINT32_MAX) {
    throw ToolError(kExitFailure, "the signature list would exceed 4 GiB");
  }
  Bytes list;
  list.reserve(static_cast<std::size_t>(listSize));
  AppendGuid(list, type);
  AppendLittleEndian(list, listSize, 4);
  AppendLittleEndian(list, 0, 4);  // SignatureHeaderSize: no header for these types
  AppendLittleEndian(list, signatureSize, 4);
  return list;
}

}  // namespace

Bytes X509SignatureList(const EFI_GUID& owner, std::span<const std::uint8_t> der) {
  // The size agrees with the two appends below as long as EFI_SIGNATURE_DATA measures just the
  // 16-byte owner GUID.
  Bytes list = ListHeader(EFI_CERT_X509_GUID, sizeof(EFI_SIGNATURE_DATA) + der.size(), 1);
  AppendGuid(list, owner);
  AppendBytes(list, der);
  return list;
}

Bytes Sha256SignatureList(const EFI_GUID& owner, std::span<const Sha256Hash> hashes) {
  Bytes list =
      ListHeader(EFI_CERT_SHA256_GUID, sizeof(EFI_SIGNATURE_DATA) + sizeof(Sha256Hash), hashes.size());
  for (const Sha256Hash& hash : hashes) {
    AppendGuid(list, owner);
    AppendBytes(list, hash);
  }
  return list;
}

}  // namespace nvramctl
