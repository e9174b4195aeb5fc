// The store work of SetVariable (set_variable_entry.h shows its layers).
#pragma once

#include "uefi/efi_guid.h"
#include "uefi/efi_status.h"

// The store work of a caller's write. Repeats the parameter and lock checks,
// so that callers that come straight here (a secure boot hook writing a key on
// the caller's behalf) are held to them.
//   EFI_OUT_OF_RESOURCES   DataSize above 0xFFFF; the name is not terminated within
//                          the target store; a new value (an append's whole
//                          value) that one head record could not hold, so
//                          that no compaction could copy it; no room even
//                          after a reclaim
//   EFI_INVALID_PARAMETER  the parameter check; an existing variable without
//                          runtime access at runtime; the other store (volatile or
//                          not) holds the variable; a volatile write over a
//                          default; no target store; a volatile delete at
//                          runtime; an attribute change
//   EFI_WRITE_PROTECTED    locked; a delete of "StdDefaults" or "MfgDefaults"
//   EFI_NOT_FOUND          a delete of a variable no writable store holds
//   EFI_DEVICE_ERROR       the store reloaded twice; a delete or write failed
//   EFI_UNSUPPORTED        the target store cannot be written; authentication
//   EFI_SUCCESS            also when nothing had to be written
//   otherwise the authentication's or the defaults image check's refusal
[[nodiscard]] EFI_STATUS SetVariableCore(CHAR16* VariableName, EFI_GUID* VendorGuid,
                                         UINT32 Attributes, UINTN DataSize, void* Data);

// The store work of a write that the driver makes of a variable it keeps
// ("DeploymentModeNv", "SetupMode", "VendorKeys", "VendorKeysNv"): a
// firmware write, made at runtime as during boot (write_origin.h). The
// statuses of SetVariableCore but for the runtime phase's refusals.
[[nodiscard]] EFI_STATUS SetFirmwareOwnedVariable(CHAR16* VariableName, EFI_GUID* VendorGuid,
                                                  UINT32 Attributes, UINTN DataSize, void* Data);
