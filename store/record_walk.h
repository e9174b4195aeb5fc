// Walking the records of one store in order.
#pragma once

#include "store/variable_store.h"

NvarRecord* NextValidRecord(const NvarRecord* record, const VariableStore* store);
NvarRecord* NextActiveRecord(const NvarRecord* record, const VariableStore* store);
NvarRecord* FirstActiveRecord(const VariableStore* store);
// NextActiveRecord for `valid`, a record a walk has just returned from a store
// that nothing has written since: steps over it without testing it again.
NvarRecord* NextActiveAfterValid(const NvarRecord* valid, const VariableStore* store);

inline bool IsActiveRecord(const NvarRecord* record) {
  return (record->Flags & (NVAR_VALID | NVAR_DATA_ONLY)) == NVAR_VALID;
}

// True when two findable head records carry the same name, character for
// character whatever their encodings, and the same GUID: the identity a
// lookup by name and GUID sees.
bool IsSameLookupKey(const NvarRecord* a, const VariableStore* storeA, const NvarRecord* b,
                     const VariableStore* storeB);

// IsSameLookupKey of two head records that also agree in name encoding and
// non-volatile bit: the same stored variable.
bool IsSameVariable(const NvarRecord* a, const VariableStore* storeA, const NvarRecord* b,
                    const VariableStore* storeB);
