// Variables a store rebuild keeps even when it must drop others.
#pragma once

#include "store/variable_list_match.h"

extern const VariableListEntry EssentialVariableList[];
extern const VariableListEntry EssentialGuidList[];

// Keep filters over the two tables: TRUE when the variable is listed in
// EssentialVariableList, or lies under a GUID that EssentialGuidList lists.
BOOLEAN IsEssentialVariable(const CHAR16* VariableName, const EFI_GUID* VendorGuid);
BOOLEAN IsEssentialGuid(const CHAR16* VariableName, const EFI_GUID* VendorGuid);
