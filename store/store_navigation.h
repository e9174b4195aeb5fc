// Setting a store descriptor's positions from its image, and opening the
// stores nested in a store's variables.
#pragma once

#include "store/variable_store.h"

// Sets FirstRecord, GuidTableTop, FreeStart, GuidCount, LastRecordSize and
// EnumCursor from Base, Size and HeaderSize.
void InitStoreNavigation(VariableStore* store);

// Sets GuidCount, FreeStart and LastRecordSize from the records found, stepping
// over one partly written record after the last valid one.
void FinishStoreScan(VariableStore* store);

// Describes, in `out`, the store image held as the present value of variable
// (`name`, DefaultsVariableGuid) in `parent`. Returns `out`, or null.
VariableStore* OpenNestedStore(const CHAR16* name, const VariableStore* parent,
                               VariableStore* out);
