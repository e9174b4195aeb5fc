// The step of SetVariableCore that carries a write out: delete, update, create
// or reclaim.
#pragma once

#include "services/set_variable_steps.h"

// Deletes, updates or creates the variable as the request asks; hands a write
// that does not fit (or a store not ready for one) to ReclaimForWrite.
// `readyForAppend` is IsReadyForAppend of the target store before the write.
//   EFI_OUT_OF_RESOURCES  also for a new value (an append's whole value) that
//                         no head record could hold: refused, nothing written
//   otherwise the status of the delete, the write or the reclaim
[[nodiscard]] EFI_STATUS ApplyWrite(const SetVariableRequest& request, WriteTarget& target,
                                    bool readyForAppend);
