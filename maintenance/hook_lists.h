// Keep-filter and extra-copy lists run by the store rebuilds. Each list is a
// constant array ended by a null entry; the members are defined with the driver
// (variable_smm/hook_lists.cpp), so the maintenance compiles without knowing
// which variables a policy keeps.
#pragma once

#include "maintenance/store_copy.h"

// What the rebuilds after recovery, defaults handling and import keep, and
// what the second pass of a reclaim keeps.
extern const KeepPredicate RecoveryKeepFilters[];
extern const KeepPredicate ReclaimKeepFilters[];
// The variables essential enough that a reclaim which cannot make room for a
// large write to one of them drops other variables (ReclaimMayDropVariables).
extern const KeepPredicate ReclaimEssentialFilters[];
// What the two kinds of rebuild copy besides the variables they keep.
extern const ExtraCopy ReclaimExtraCopies[];
extern const ExtraCopy RecoveryExtraCopies[];
