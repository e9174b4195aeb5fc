// Building EFI_SIGNATURE_LISTs as "PK", "KEK" and the signature databases hold them:
// SignatureType (GUID), SignatureListSize, SignatureHeaderSize and
// SignatureSize (u32 each), no signature header, then entries of
// SignatureSize bytes, each an owner GUID and the signature data.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "byte_appender.h"
#include "uefi/efi_guid.h"
#include "uefi/signature_list.h"

namespace nvramctl {


using Sha256Hash = std::array<std::uint8_t, 32>;

// One EFI_CERT_X509_GUID list holding the DER certificate `der` alone: every
// entry of a list has the list's SignatureSize, so certificates, which differ
// in size, take a list each. Throws ToolError (kExitFailure) when the list
// would not fit its 32-bit size.
Bytes X509SignatureList(const EFI_GUID& owner, std::span<const std::uint8_t> der);

// One EFI_CERT_SHA256_GUID list with an entry for each hash, in order, all
// under `owner`. `hashes` must not be empty; ToolError as above.
Bytes Sha256SignatureList(const EFI_GUID& owner, std::span<const Sha256Hash> hashes);

}  // namespace nvramctl
