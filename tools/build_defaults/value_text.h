// Values of the defaults description in readable form: pieces separated by
// spaces, each KIND:PAYLOAD, whose bytes follow one another.
//   u8:N u16:N u32:N u64:N   little-endian integer, decimal or 0x hex
//   hex:01 02 A0             bytes; the pairs after the first continue the piece
//   fill:COUNT:BYTE          COUNT copies of BYTE
//   str:"text"               UCS-2 characters and the 0x0000 terminator
//   ascii:"text"             one byte a character and the 0x00 terminator
// Strings hold printable ASCII; \" and \\ stand for a quote and a backslash.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace build_defaults {

// The bytes of `text`, or a one-line message saying what is wrong with it:
// no piece at all, an unknown kind, a bare word that continues no hex piece,
// a number that is malformed or too large for its piece, an odd or non-hex
// digit, a fill count of 0, or a string that is unquoted, unterminated or not
// printable ASCII.
[[nodiscard]] std::variant<std::vector<std::uint8_t>, std::string> ParseValueText(
    std::string_view text);

// Index of the '#' that starts a comment in `line`, or npos; a '#' inside a
// quoted string starts none.
std::size_t FindComment(std::string_view line);

}  // namespace build_defaults
