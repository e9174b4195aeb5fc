// Short names of the bit sets the tool prints.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace nvramctl {

// EFI_VARIABLE_... attributes: NV BS RT HR AT TA AP; unknown bits in hex.
std::vector<std::string> AttributeNames(std::uint32_t attributes);
// NVAR record Flags: VALID AUTH_WRITE ... RUNTIME (NVAR_ prefix dropped).
std::vector<std::string> RecordFlagNames(std::uint8_t flags);
// VariableStore Flags: NON_VOLATILE DEFAULTS CHECK_EARLIER (STORE_ prefix dropped).
std::vector<std::string> StoreFlagNames(std::uint8_t flags);

// "0x00000007 NV|BS|RT": the value and its names.
std::string AttributesText(std::uint32_t attributes);

std::string JoinNames(const std::vector<std::string>& names, const char* separator);

}  // namespace nvramctl
