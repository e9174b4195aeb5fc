// Tables of variables named by name and GUID, and the match against them.
#pragma once

#include "uefi/efi_guid.h"

// A table of {name, GUID} ended by a null name; the name "*" stands for every
// name under its GUID.
struct VariableListEntry {
  const CHAR16* Name;
  EFI_GUID Guid;
};

bool MatchVariableList(const VariableListEntry* table, const CHAR16* name, const EFI_GUID* guid);
