// The step of SetVariableCore that decides where a write goes.
#pragma once

#include "services/set_variable_steps.h"
#include "services/write_origin.h"

// Looks the variable up and checks the target store against its medium,
// looking up once more after a reload.
//   EFI_INVALID_PARAMETER  runtime access (a caller's write), store mismatch,
//                          volatile over a default, or no target store
//   EFI_DEVICE_ERROR       the store reloaded on both passes
//   otherwise VerifyAndRecoverStore's error
[[nodiscard]] EFI_STATUS LocateWriteTarget(WriteOrigin origin, const CHAR16* name,
                                           const EFI_GUID* guid, UINT32 attributes,
                                           WriteTarget* target);
