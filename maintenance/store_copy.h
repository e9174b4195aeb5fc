// Copying the live variables of one store into another, and the rebuilds made
// of it: temporary memory stores, rewrites, recovery and reclaim.
#pragma once

#include "store/record_writer.h"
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

// Source and target of the copy whose extra copies are running; null otherwise.
struct CopyInProgress {
  const VariableStore* Source;
  VariableStore* Target;
};
extern CopyInProgress gCopy;

// Lists defined with the driver (variable_smm/), each ended by a null entry.
extern const KeepPredicate RecoveryKeepFilters[];
extern const KeepPredicate ReclaimKeepFilters[];
extern const ExtraCopy ReclaimExtraCopies[];
extern const ExtraCopy RecoveryExtraCopies[];

// TRUE at the first member of `list` that keeps the variable; FALSE for none or a null list.
BOOLEAN MatchesAnyFilter(const KeepPredicate* list, const CHAR16* VariableName,
                         const EFI_GUID* VendorGuid);
// MatchesAnyFilter as a CopyFilter whose context is the keep list.
BOOLEAN KeepListFilter(const void* list, const CHAR16* VariableName, const EFI_GUID* VendorGuid);

// Runs the members in order; the first error is returned at once.
[[nodiscard]] EFI_STATUS RunExtraCopies(const ExtraCopy* list, VariableGetter getter,
                                        VariableCopier copier);
[[nodiscard]] EFI_STATUS RunReclaimExtraCopies(VariableGetter getter, VariableCopier copier);
[[nodiscard]] EFI_STATUS RunRecoveryExtraCopies(VariableGetter getter, VariableCopier copier);

// A variable that a defaults store would supply if the main store lost it
// (and the two defaults images themselves).
BOOLEAN IsDefaultsBacked(const CHAR16* VariableName, const EFI_GUID* VendorGuid);
bool IsDefaultsImageName(const CHAR16* VariableName, const EFI_GUID* VendorGuid);

// A memory store of `size` bytes on a scratch slot, filled with 0xFF.
//   EFI_OUT_OF_RESOURCES  no free slot large enough
[[nodiscard]] EFI_STATUS CreateMemoryStore(VariableStore* store, UINT64 size, UINT32 headerSize,
                                           UINT8 flags);

// Copies every active variable of `source` that `filter` keeps (all with a
// null filter) into `target` as one head record each, then the extra copies.
// A variable the target already holds keeps the target's value.
[[nodiscard]] EFI_STATUS CopyStoreVariables(const VariableStore* source, VariableStore* target,
                                            CopyFilter filter, const void* context,
                                            ExtraCopies extraCopies);

// CreateMemoryStore shaped like `source`, then CopyStoreVariables into it; on
// success the caller owns the target's image (ReleaseScratch its Base).
[[nodiscard]] EFI_STATUS CopyIntoNewMemoryStore(const VariableStore* source, CopyFilter filter,
                                                const void* context,
                                                VariableStore* target, ExtraCopies extraCopies);

// Makes `store` hold exactly what `source` holds, through its Ops' rewrite.
[[nodiscard]] EFI_STATUS RewriteStore(VariableStore* store, const VariableStore* source,
                                      const StoreAccessOps* ops);

// Rewrites the store when a valid record links beyond its last record (a torn
// link), before a later append could reach the offset the link names.
//   EFI_SUCCESS  nothing to repair, or repaired; otherwise the rewrite's error
[[nodiscard]] EFI_STATUS RepairTornLinks(VariableStore* store);

// Whether the next record may be appended without rewriting the store first.
bool IsReadyForAppend(const VariableStore* store);

// Checks the store against its medium and, when they differ, reloads it and
// merges back what memory held.
//   EFI_SUCCESS             nothing to do
//   EFI_WARN_STALE_DATA     flash was changed from outside and taken over
//   EFI_WARN_WRITE_FAILURE  the store was reloaded (or created empty) and refilled
//   EFI_UNSUPPORTED         a null store or one without Ops; otherwise an error
[[nodiscard]] EFI_STATUS VerifyAndRecoverStore(VariableStore* store);

// Re-opens every defaults store after the main store image changed.
void RepointDefaultsStores();
// Invalidates what is derived from the store set after a rewrite or recovery:
// the enumeration index, the defaults views, and (once it exists) the name cache.
void AfterStoreRewrite(const VariableStore* store);
