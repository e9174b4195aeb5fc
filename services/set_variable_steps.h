// What the named steps of SetVariableCore pass between them: the lookup that
// decides where a write goes (set_variable_lookup.h), the delete, update,
// create and reclaim that carry it out (set_variable_write.h), and what is told
// of the change (set_variable_cache_updates.h).
#pragma once

#include "services/write_origin.h"
#include "store/variable_auth_info.h"

// The caller's request as the store steps see it; Data and DataSize are the
// payload left by the authentication step.
struct SetVariableRequest {
  WriteOrigin Origin;
  const CHAR16* Name;
  const EFI_GUID* Guid;
  UINT32 Attributes;
  UINTN DataSize;  // the effective size: 0 when the caller's Attributes is 0
  const void* Data;
  // The authentication moved the variable's AuthStamp: the write must be
  // stored even with an unchanged value, or the older stamp would let older
  // signed writes through again.
  bool StampChanged;
};

// Where the variable stands and where the write goes.
struct WriteTarget {
  VariableStore* Store;         // the target store
  NvarRecord* WritableHead;     // head record in a store without STORE_DEFAULTS, or null
  NvarRecord* WritableCurrent;  // its chain's current record
  UINTN WritableNameSize;       // the writable head record's name size
  NvarRecord* EffectiveHead;    // the first occurrence in StoreList, or null
  VariableStore* EffectiveStore;
  const UINT8* ExistingData;  // present value (the default when no writable record)
  UINTN ExistingSize;         // 0 when there is none
  VariableAuthInfo AuthInfo;
};
