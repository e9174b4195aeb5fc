// The tables of the UEFI rules for well-known variables (variable_rules.h).
#pragma once

#include "uefi/efi_types.h"

// One row: a name and the exact attributes (without EFI_VARIABLE_APPEND_WRITE)
// that it must be written with. In a pattern row the last four characters are
// "****", standing for four hexadecimal digits.
struct VariableAttributeRule {
  const CHAR16* Name;
  UINT32 Attributes;
};

inline constexpr UINT32 GLOBAL_VARIABLE_TABLE_ROWS = 35;

// Each table ends with a row whose Name is null.
extern const VariableAttributeRule GlobalVariableTable[];
extern const VariableAttributeRule GlobalVariablePatterns[];
extern const VariableAttributeRule ImageSecurityVariableTable[];
