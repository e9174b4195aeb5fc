// Running the keep-filter and extra-copy lists of a rebuild, and the keep
// filter of the variables a defaults store would supply.
#pragma once

#include "maintenance/store_copy.h"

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
// Inside a filtered copy, the copy's index answers (see CopyIndex::EnterDefaults).
BOOLEAN IsDefaultsBacked(const CHAR16* VariableName, const EFI_GUID* VendorGuid);
// The used bytes of the defaults stores that IsDefaultsBacked asks about: the
// room a filtered copy's index keeps for their records.
UINT64 DefaultsStoresUsedBytes();
bool IsDefaultsImageName(const CHAR16* VariableName, const EFI_GUID* VendorGuid);
