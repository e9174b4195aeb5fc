// Text forms of the argument values: attribute and mode bit sets, numbers,
// and byte strings in hex.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace nvramctl {

// EFI_VARIABLE_... bits from names NV BS RT HR AT (time-based authenticated)
// AW (append), in either case and separated by ',' or '|', or hex numbers
// (0x optional), e.g. "NV,BS,RT", "0x7", "nv|bs|0x40". nullopt when malformed.
std::optional<std::uint32_t> ParseAttributes(std::string_view text);

// NVRAM_MODE_... bits from names MFG_DEFAULTS APPLY_DEFAULTS DEFAULTS_FIRST
// MEMORY_ONLY or hex numbers, the way ParseAttributes reads them.
std::optional<std::uint32_t> ParseModeBits(std::string_view text);

// A decimal number, or hex with 0x; a K or M suffix multiplies by 1024 or 1024².
// nullopt when malformed or beyond 64 bits.
std::optional<std::uint64_t> ParseNumber(std::string_view text);

// Bytes from hex digits, two a byte, either case; spaces, tabs and ':' between
// bytes are ignored. nullopt for an odd digit count or another character.
std::optional<std::vector<std::uint8_t>> ParseHexBytes(std::string_view text);

}  // namespace nvramctl
