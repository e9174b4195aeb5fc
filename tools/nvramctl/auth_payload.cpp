/*
 * Lays out the bytes of a time-based authenticated write and recognises one that deletes.
 * AuthDigestInput gives the bytes to sign, and TimeBasedAuthPayload then wraps the finished
 * signature. Both must be given the same time stamp and data, or the signature does not match what
 * is sent.
 */
#include "auth_payload.h"

#include "tool_error.h"
#include "uefi/variable_attributes.h"

namespace nvramctl {

Bytes AuthDigestInput(std::u16string_view name, const EFI_GUID& guid, std::uint32_t attributes,
                      const EfiTimeBytes& timeStamp, std::span<const std::uint8_t> data) {
  Bytes input;
  for (const char16_t unit : name) AppendLittleEndian(input, unit, 2);
  AppendGuid(input, guid);
  AppendLittleEndian(input, attributes, 4);
  AppendBytes(input, timeStamp);
  AppendBytes(input, data);
  return input;
}

Bytes TimeBasedAuthPayload(const EfiTimeBytes& timeStamp, std::span<const std::uint8_t> signedData,
                           std::span<const std::uint8_t> data) {
  // Counts the 24 header bytes but not the time stamp in front of them: a 1000-byte signature
  // gives 1024.
  const std::uint64_t length = kWinCertificateUefiGuidSize + std::uint64_t{signedData.size()};
  if (length > UINT32_MAX) throw ToolError(kExitFailure, "the PKCS#7 signature exceeds 4 GiB");
  Bytes payload;
  AppendBytes(payload, timeStamp);
  AppendLittleEndian(payload, length, 4);
  AppendLittleEndian(payload, kWinCertificateRevision, 2);
  AppendLittleEndian(payload, kWinCertTypeEfiGuid, 2);
  AppendGuid(payload, kCertTypePkcs7Guid);
  AppendBytes(payload, signedData);
  AppendBytes(payload, data);
  return payload;
}

bool IsSignedDelete(std::uint32_t attributes, std::span<const std::uint8_t> data) {
  constexpr std::size_t kLengthAt = sizeof(EfiTimeBytes);
  if ((attributes & EFI_VARIABLE_TIME_BASED_AUTHENTICATED_WRITE_ACCESS) == 0 ||
      (attributes & EFI_VARIABLE_APPEND_WRITE) != 0 ||
      data.size() < kLengthAt + kWinCertificateUefiGuidSize) {
    return false;
  }
  // dwLength, little-endian, right after the time stamp. The size test above keeps these four
  // reads in range.
  const std::uint64_t length =
      std::uint64_t{data[kLengthAt]} | std::uint64_t{data[kLengthAt + 1]} << 8 |
      std::uint64_t{data[kLengthAt + 2]} << 16 | std::uint64_t{data[kLengthAt + 3]} << 24;
  // With dwLength 1024 the descriptor ends at 16 + 1024 = 1040. Data of exactly that size is a
  // delete, and one more byte would be a new value.
  return length >= kWinCertificateUefiGuidSize && kLengthAt + length == data.size();
}

}  // namespace nvramctl
