// The data of authenticated writes as a caller hands it in: an
// EFI_VARIABLE_AUTHENTICATION_2 or EFI_VARIABLE_AUTHENTICATION descriptor and
// the payload after it.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "tests/secureboot/key_store_fixture.h"
#include "uefi/hash_algorithms.h"
#include "uefi/variable_authentication.h"

namespace sigtest {

// TimeStamp (16 bytes), the WIN_CERTIFICATE_UEFI_GUID around `certData`, then `payload`.
inline std::vector<std::uint8_t> TimeBasedData(std::span<const std::uint8_t> timeStamp,
                                               std::span<const std::uint8_t> certData,
                                               std::span<const std::uint8_t> payload) {
  std::vector<std::uint8_t> out(timeStamp.begin(), timeStamp.end());
  AppendLe32(out, static_cast<std::uint32_t>(sizeof(WIN_CERTIFICATE_UEFI_GUID) + certData.size()));
  out.insert(out.end(), {0x00, 0x02});  // wRevision
  out.insert(out.end(), {WIN_CERT_TYPE_EFI_GUID & 0xFF, WIN_CERT_TYPE_EFI_GUID >> 8});
  AppendGuid(out, EFI_CERT_TYPE_PKCS7_GUID);
  out.insert(out.end(), certData.begin(), certData.end());
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

// What the signer of a time-based write signs: the name's characters without
// terminator, the GUID, the attributes, the TimeStamp and the payload.
inline std::vector<std::uint8_t> SignedBytes(std::u16string_view name, const EFI_GUID& guid,
                                             std::uint32_t attributes,
                                             std::span<const std::uint8_t> timeStamp,
                                             std::span<const std::uint8_t> payload) {
  std::vector<std::uint8_t> out;
  for (const char16_t unit : name) out.insert(out.end(), {static_cast<std::uint8_t>(unit),
                                                          static_cast<std::uint8_t>(unit >> 8)});
  AppendGuid(out, guid);
  AppendLe32(out, attributes);
  out.insert(out.end(), timeStamp.begin(), timeStamp.end());
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

// MonotonicCount, the WIN_CERTIFICATE_UEFI_GUID header, HashType, `publicKey`
// and `signature` (256 bytes each), then `payload`.
inline std::vector<std::uint8_t> CountBasedData(std::uint64_t count,
                                                std::span<const std::uint8_t> publicKey,
                                                std::span<const std::uint8_t> signature,
                                                std::span<const std::uint8_t> payload) {
  std::vector<std::uint8_t> out;
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(count >> (8 * i)));
  AppendLe32(out, static_cast<std::uint32_t>(COUNT_BASED_DESCRIPTOR_SIZE - 8));
  out.insert(out.end(), {0x00, 0x02});
  out.insert(out.end(), {WIN_CERT_TYPE_EFI_GUID & 0xFF, WIN_CERT_TYPE_EFI_GUID >> 8});
  AppendGuid(out, EFI_CERT_TYPE_RSA2048_SHA256_GUID);
  AppendGuid(out, EFI_HASH_ALGORITHM_SHA256_GUID);
  out.insert(out.end(), publicKey.begin(), publicKey.end());
  out.insert(out.end(), signature.begin(), signature.end());
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

}  // namespace sigtest
