// Copying the live variables of one store into another: the copy that
// temporary memory stores, rewrites, recovery and reclaim are made of.
#pragma once

#include "store/variable_store.h"

// A keep filter: TRUE keeps the variable when a store is rebuilt with less.
using KeepPredicate = BOOLEAN (*)(const CHAR16* VariableName, const EFI_GUID* VendorGuid);
// How CopyStoreVariables asks whether to copy a variable; `context` is the
// filter's own (a keep list for KeepListFilter).
using CopyFilter = BOOLEAN (*)(const void* context, const CHAR16* VariableName,
                               const EFI_GUID* VendorGuid);

// The callbacks that extra copies get: read from the copy's source, and copy one
// variable from the source into the target.
using VariableGetter = EFI_STATUS (*)(const CHAR16* VariableName, const EFI_GUID* VendorGuid,
                                      UINT32* Attributes, UINTN* DataSize, void* Data);
using VariableCopier = EFI_STATUS (*)(const CHAR16* VariableName, const EFI_GUID* VendorGuid);
// One member of an extra-copy list, and the function that runs such a list.
using ExtraCopy = EFI_STATUS (*)(VariableGetter getter, VariableCopier copier);
using ExtraCopies = EFI_STATUS (*)(VariableGetter getter, VariableCopier copier);

class CopyIndex;

// Source, target and index of the copy whose extra copies are running, and
// the index of the copy whose filter is running (which keep filters may ask);
// null otherwise.
struct CopyInProgress {
  const VariableStore* Source;
  VariableStore* Target;
  CopyIndex* Index;
  CopyIndex* FilterIndex;
};

// A memory store of `size` bytes on a scratch slot, filled with 0xFF.
//   EFI_OUT_OF_RESOURCES  no free slot large enough
[[nodiscard]] EFI_STATUS CreateMemoryStore(VariableStore* store, UINT64 size, UINT32 headerSize,
                                           UINT8 flags);

// Copies every active variable of `source` that `filter` keeps (all with a
// null filter) into `target` as one head record each, in the source's record
// order, then the extra copies. A variable the target already holds keeps the
// target's value. One walk of each store: an index on a scratch slot answers
// every lookup. Holds two scratch slots (names and the index).
//   EFI_OUT_OF_RESOURCES  no scratch slot, or no room in the target
//   EFI_BUFFER_TOO_SMALL  a name that, widened to UCS-2, is larger than the source store
//   otherwise the first failing copy's or extra copy's status
[[nodiscard]] EFI_STATUS CopyStoreVariables(const VariableStore* source, VariableStore* target,
                                            CopyFilter filter, const void* context,
                                            ExtraCopies extraCopies);

// CreateMemoryStore shaped like `source`, then CopyStoreVariables into it; on
// success the caller owns the target's image (ReleaseScratch its Base).
[[nodiscard]] EFI_STATUS CopyIntoNewMemoryStore(const VariableStore* source, CopyFilter filter,
                                                const void* context,
                                                VariableStore* target, ExtraCopies extraCopies);
