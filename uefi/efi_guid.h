// EFI_GUID in its in-memory byte order, and a constexpr way to write one.
#pragma once

#include "uefi/efi_types.h"

struct EFI_GUID {
  UINT32 Data1;
  UINT16 Data2;
  UINT16 Data3;
  UINT8 Data4[8];
};
static_assert(sizeof(EFI_GUID) == 16);
static_assert(offsetof(EFI_GUID, Data2) == 4);
static_assert(offsetof(EFI_GUID, Data3) == 6);
static_assert(offsetof(EFI_GUID, Data4) == 8);

namespace efi_guid_detail {
// Never defined: reaching a call to it during constant evaluation is a build error.
void MalformedGuidText();

constexpr UINT32 HexDigit(char c) {
  if (c >= '0' && c <= '9') return static_cast<UINT32>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<UINT32>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<UINT32>(c - 'A' + 10);
  return 0x100;  // not a hex digit: makes ParseGuid fail at compile time
}
constexpr UINT64 Hex(const char* text, int digits) {
  UINT64 value = 0;
  for (int i = 0; i < digits; ++i) {
    UINT32 digit = HexDigit(text[i]);
    if (digit > 0xF) MalformedGuidText();
    value = (value << 4) | digit;
  }
  return value;
}
}  // namespace efi_guid_detail

// Parses the registry form "8BE4DF61-93CA-11D2-AA0D-00E098032B8C" (36 characters).
// consteval: a malformed literal is a build error, never a wrong GUID.
consteval EFI_GUID MakeGuid(const char (&text)[37]) {
  using efi_guid_detail::Hex;
  constexpr int kDashes[] = {8, 13, 18, 23};
  for (int dash : kDashes) {
    if (text[dash] != '-') efi_guid_detail::MalformedGuidText();
  }
  EFI_GUID guid{};
  guid.Data1 = static_cast<UINT32>(Hex(text, 8));
  guid.Data2 = static_cast<UINT16>(Hex(text + 9, 4));
  guid.Data3 = static_cast<UINT16>(Hex(text + 14, 4));
  guid.Data4[0] = static_cast<UINT8>(Hex(text + 19, 2));
  guid.Data4[1] = static_cast<UINT8>(Hex(text + 21, 2));
  for (int i = 0; i < 6; ++i) guid.Data4[2 + i] = static_cast<UINT8>(Hex(text + 24 + 2 * i, 2));
  return guid;
}

// Byte-for-byte comparison, as GUIDs are compared everywhere in the system.
constexpr bool GuidEquals(const EFI_GUID& a, const EFI_GUID& b) {
  if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
  for (int i = 0; i < 8; ++i) {
    if (a.Data4[i] != b.Data4[i]) return false;
  }
  return true;
}
