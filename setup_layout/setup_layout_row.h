// One row of a setup layout table: where one field of a packed setup
// structure lives. SMM code finds a field by name without compiling the
// structure in.
#pragma once

#include <cstddef>

#include "uefi/efi_types.h"

// Longest field name; the two bytes after it keep every Name NUL-terminated.
inline constexpr UINTN kSetupLayoutNameMax = 46;

struct SetupLayoutRow {
  CHAR8 Name[48];  // ASCII, NUL-terminated and NUL-padded
  UINT64 Offset;   // byte offset from the start of the variable's data
  UINT64 Size;     // 1, 2, 4 or 8
};
static_assert(sizeof(SetupLayoutRow) == 64);
static_assert(offsetof(SetupLayoutRow, Name) == 0);
static_assert(offsetof(SetupLayoutRow, Offset) == 48);
static_assert(offsetof(SetupLayoutRow, Size) == 56);
static_assert(kSetupLayoutNameMax + 2 == sizeof(SetupLayoutRow::Name));
