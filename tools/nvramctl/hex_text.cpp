/*
 * Formats numbers and bytes as hex, for single values, JSON strings and dump lines.
 */
#include "hex_text.h"

#include <cstdio>

namespace nvramctl {

std::string Hex(std::uint64_t value, int digits) {
  // Holds "0x", 16 digits and the terminator; a `digits` above 21 would be cut off.
  char text[24];
  std::snprintf(text, sizeof(text), "0x%0*llX", digits, static_cast<unsigned long long>(value));
  return text;
}

std::string HexString(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (std::uint8_t b : bytes) {
    // The high half goes first, so 0x3F becomes "3f".
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 0xF]);
  }
  return out;
}

void HexDump(std::ostream& out, std::span<const std::uint8_t> bytes, const char* indent) {
  constexpr std::size_t kPerLine = 16;
  for (std::size_t line = 0; line < bytes.size(); line += kPerLine) {
    char text[24];
    std::snprintf(text, sizeof(text), "%08zx ", line);
    out << indent << text;
    std::string ascii;
    for (std::size_t i = line; i < line + kPerLine; ++i) {
      // An extra space sets off the second eight bytes.
      if (i == line + kPerLine / 2) out << ' ';
      if (i < bytes.size()) {
        std::snprintf(text, sizeof(text), " %02x", bytes[i]);
        out << text;
        ascii.push_back(bytes[i] >= 0x20 && bytes[i] < 0x7F ? static_cast<char>(bytes[i]) : '.');
      } else {
        // Pads a short last line so that its ASCII column lines up with those above.
        out << "   ";
      }
    }
    out << "  |" << ascii << "|\n";
  }
}

}  // namespace nvramctl
