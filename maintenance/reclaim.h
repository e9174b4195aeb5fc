// Compacting a store when a write does not fit.
#pragma once

#include "store/variable_auth_info.h"

// The write that SetVariable could not make in place, and what it knew.
struct ReclaimRequest {
  EFI_STATUS Status;          // success when no write was tried, else the write's error
  VariableStore* Store;       // the target store
  NvarRecord* WritableHead;   // the variable's head record in the target store, or null
  const CHAR16* Name;
  const EFI_GUID* Guid;
  UINT32 Attributes;
  UINTN DataSize;             // the effective size
  const void* Data;
  const void* ExistingData;   // written ahead of Data with EFI_VARIABLE_APPEND_WRITE
  UINTN ExistingSize;         // 0 when the variable has no value yet
  const VariableAuthInfo* AuthInfo;
};

// Rebuilds the store without the variable's old records and writes the new
// value into the compacted image. The first pass keeps every other variable;
// when the value still does not fit and is small, or grows little, or is
// essential, a second pass keeps only what the store cannot do without.
// Never reports success unless the new value was written; on failure the
// store is as before (and checked against its medium).
//   EFI_OUT_OF_RESOURCES  no room even after compaction
//   otherwise the rewrite's or the write's status
[[nodiscard]] EFI_STATUS ReclaimForWrite(const ReclaimRequest& request);

// Whether a failed first pass may try the second.
bool ReclaimMayDropVariables(const ReclaimRequest& request);
