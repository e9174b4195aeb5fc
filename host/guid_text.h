// EFI_GUID in registry form: 8BE4DF61-93CA-11D2-AA0D-00E098032B8C.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "uefi/efi_guid.h"

namespace host {

// Upper-case registry form, 36 characters.
std::string FormatGuid(const EFI_GUID& guid);

// Parses the registry form, either case, optionally in braces; nullopt when malformed.
std::optional<EFI_GUID> ParseGuid(std::string_view text);

}  // namespace host
