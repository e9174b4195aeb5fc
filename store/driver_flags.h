// Phase flags of the driver, read by every layer.
#pragma once

#include "uefi/efi_types.h"

struct DriverFlags {
  BOOLEAN AtRuntime;           // the OS runtime phase has begun; never cleared
  BOOLEAN RuntimeAccessCheck;  // hide non-runtime variables at runtime; switched by the platform
  BOOLEAN ReadyToLockReached;  // SMM ready-to-lock has been signalled; never cleared
  BOOLEAN LockListEnforced;    // the variable lock list applies; cleared only inside SmmSetVariable
  BOOLEAN MirrorDisabled;      // the non-SMM store copies are given up for this boot
};

inline constexpr DriverFlags kInitialDriverFlags{
    .AtRuntime = 0,
    .RuntimeAccessCheck = 1,
    .ReadyToLockReached = 0,
    .LockListEnforced = 1,
    .MirrorDisabled = 0,
};

extern DriverFlags gDriverFlags;

// Variables without EFI_VARIABLE_RUNTIME_ACCESS are hidden and cannot be written.
inline bool RuntimeFilterInForce() {
  return gDriverFlags.AtRuntime != 0 && gDriverFlags.RuntimeAccessCheck != 0;
}
