// GUIDs that name hash algorithms in UEFI interfaces (EFI_HASH_ALGORITHM_...).
#pragma once

#include "uefi/efi_guid.h"

inline constexpr EFI_GUID EFI_HASH_ALGORITHM_SHA256_GUID =
    MakeGuid("51AA59DE-FDF2-4EA3-BC63-875FB7842EE9");

// Bytes of a SHA-256 digest.
inline constexpr UINTN SHA256_DIGEST_SIZE = 32;
