// The step of SetVariableCore that carries a write out: delete, update, create
// or reclaim.
#pragma once

#include "services/set_variable_steps.h"

// Deletes, updates or creates the variable as the request asks; hands a write
// that does not fit (or a store not ready for one) to ReclaimForWrite.
// `readyForAppend` is IsReadyForAppend of the target store before the write.
[[nodiscard]] EFI_STATUS ApplyWrite(const SetVariableRequest& request, WriteTarget& target,
                                    bool readyForAppend);
