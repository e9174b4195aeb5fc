// Whose write SetVariableCore carries out, and which rules of the runtime
// phase follow from that.
#pragma once

#include "store/driver_flags.h"
#include "uefi/efi_types.h"

// A caller's write (through any SetVariable layer, or a hook that writes on
// its behalf) is held to the rules of the runtime phase. The driver's own
// writes of the variables it keeps (the secure boot mode and the variables
// that publish it) are the firmware's: they carry out a change that the
// caller's write was allowed to make, so they are made at runtime as during
// boot, where a caller could not make them.
enum class WriteOrigin : UINT8 {
  Caller,
  Firmware,
};

// The runtime phase has begun and holds a write from `origin` to its rules:
// no volatile write or delete, no write without runtime access.
inline bool RuntimeRulesApply(WriteOrigin origin) {
  return origin == WriteOrigin::Caller && gDriverFlags.AtRuntime != 0;
}
