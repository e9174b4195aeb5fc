// Hex renderings shared by the text and JSON output.
#pragma once

#include <cstdint>
#include <ostream>
#include <span>
#include <string>

namespace nvramctl {

// "0x" and at least `digits` upper-case hex digits.
std::string Hex(std::uint64_t value, int digits = 1);

// Lower-case hex digits of the bytes, two per byte, no separators.
std::string HexString(std::span<const std::uint8_t> bytes);

// 16 bytes a line: offset, hex bytes, printable ASCII.
void HexDump(std::ostream& out, std::span<const std::uint8_t> bytes, const char* indent = "");

}  // namespace nvramctl
