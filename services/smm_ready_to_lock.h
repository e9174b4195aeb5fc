// What the variable services do when SMM ready-to-lock is signalled.
#pragma once

#include "uefi/efi_guid.h"
#include "uefi/efi_status.h"

// The SMM ready-to-lock notification: turns the variable lock list on, resets
// the lock variable to 0, creates the control variable as 0 if it is missing,
// and activates the filter. Always EFI_SUCCESS.
[[nodiscard]] EFI_STATUS EFIAPI OnSmmReadyToLock(const EFI_GUID* Protocol, VOID* Interface,
                                                 EFI_HANDLE Handle);
