/*
 * Converts GUIDs to and from registry text. Parsing settles length and dash positions first, so
 * the fixed-offset hex reads that follow stay inside the text.
 */
#include "host/guid_text.h"

#include <cstdio>

namespace host {

std::string FormatGuid(const EFI_GUID& guid) {
  // 32 digits, 4 dashes and the terminating NUL.
  char text[37];
  std::snprintf(text, sizeof(text), "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", guid.Data1,
                guid.Data2, guid.Data3, guid.Data4[0], guid.Data4[1], guid.Data4[2], guid.Data4[3],
                guid.Data4[4], guid.Data4[5], guid.Data4[6], guid.Data4[7]);
  return text;
}

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads `digits` hex digits at `at`; false on any other character.
bool ReadHex(std::string_view text, std::size_t at, int digits, std::uint64_t& value) {
  value = 0;
  for (int i = 0; i < digits; ++i) {
    int digit = HexValue(text[at + static_cast<std::size_t>(i)]);
    if (digit < 0) return false;
    // The first digit ends up most significant: "1F" goes from 0x1 to 0x1F. The callers read at
    // most 8 digits, so the value fits the field it is cast to.
    value = (value << 4) | static_cast<std::uint64_t>(digit);
  }
  return true;
}

}  // namespace

std::optional<EFI_GUID> ParseGuid(std::string_view text) {
  // Braces count only as a pair; a single one leaves a length other than 36 and is rejected below.
  if (text.size() == 38 && text.front() == '{' && text.back() == '}') {
    text = text.substr(1, 36);
  }
  if (text.size() != 36) return std::nullopt;
  for (std::size_t dash : {8u, 13u, 18u, 23u}) {
    if (text[dash] != '-') return std::nullopt;
  }
  EFI_GUID guid{};
  std::uint64_t v = 0;
  if (!ReadHex(text, 0, 8, v)) return std::nullopt;
  guid.Data1 = static_cast<UINT32>(v);
  if (!ReadHex(text, 9, 4, v)) return std::nullopt;
  guid.Data2 = static_cast<UINT16>(v);
  if (!ReadHex(text, 14, 4, v)) return std::nullopt;
  guid.Data3 = static_cast<UINT16>(v);
  // Data4: two bytes before the last dash, six after it.
  constexpr std::size_t kData4At[8] = {19, 21, 24, 26, 28, 30, 32, 34};
  // Data4 is filled byte by byte in text order, so "AA0D" becomes 0xAA, 0x0D.
  for (int i = 0; i < 8; ++i) {
    if (!ReadHex(text, kData4At[i], 2, v)) return std::nullopt;
    guid.Data4[i] = static_cast<UINT8>(v);
  }
  return guid;
}

}  // namespace host
