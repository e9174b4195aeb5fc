// EFI_VARIABLE_AUTHENTICATION_2, the descriptor in front of the data of a
// time-based authenticated write, and the bytes its signature covers.
//
// Descriptor: TimeStamp (EFI_TIME, 16 bytes), then a WIN_CERTIFICATE_UEFI_GUID:
// dwLength (u32, this header and the PKCS#7 together), wRevision (u16,
// 0x0200), wCertificateType (u16, WIN_CERT_TYPE_EFI_GUID), CertType
// (EFI_CERT_TYPE_PKCS7_GUID), CertData (a DER PKCS#7 SignedData, without the
// ContentInfo around it). The variable's new data follows the descriptor.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "byte_appender.h"
#include "efi_time_text.h"
#include "uefi/efi_guid.h"

namespace nvramctl {

inline constexpr EFI_GUID kCertTypePkcs7Guid = MakeGuid("4AAFD29D-68DF-49EE-8AA9-347D375665A7");
inline constexpr std::uint16_t kWinCertificateRevision = 0x0200;
inline constexpr std::uint16_t kWinCertTypeEfiGuid = 0x0EF1;
inline constexpr std::size_t kWinCertificateUefiGuidSize = 24;  // header and CertType

// What the PKCS#7 signs: the name's UCS-2 characters without terminator, the
// vendor GUID, the attributes (u32), the TimeStamp, then the data.
Bytes AuthDigestInput(std::u16string_view name, const EFI_GUID& guid, std::uint32_t attributes,
                      const EfiTimeBytes& timeStamp, std::span<const std::uint8_t> data);

// The descriptor around `signedData`, followed by `data`: what SetVariable is
// given. Throws ToolError (kExitFailure) when dwLength would not fit 32 bits.
Bytes TimeBasedAuthPayload(const EfiTimeBytes& timeStamp, std::span<const std::uint8_t> signedData,
                           std::span<const std::uint8_t> data);

// A time-based write (without append) whose data is a descriptor and nothing
// after it: a signed delete, which the driver carries out when it accepts it.
bool IsSignedDelete(std::uint32_t attributes, std::span<const std::uint8_t> data);

}  // namespace nvramctl
