// The argument rules of SetVariable.
#pragma once

#include "services/write_origin.h"
#include "uefi/efi_guid.h"
#include "uefi/efi_status.h"

// The argument rules of a write from `origin`: the pointers, the attribute
// bits, the runtime phase (RuntimeRulesApply), and (for writes, not deletes)
// the UEFI variable rules.
//   EFI_SUCCESS, or EFI_INVALID_PARAMETER for the first rule broken
[[nodiscard]] EFI_STATUS CheckSetVariableParameters(WriteOrigin origin, const CHAR16* VariableName,
                                                    const EFI_GUID* VendorGuid, UINT32 Attributes,
                                                    UINTN DataSize, const void* Data);

// The rules of a caller's write, which every SetVariable layer applies.
[[nodiscard]] inline EFI_STATUS CheckSetVariableParameters(const CHAR16* VariableName,
                                                           const EFI_GUID* VendorGuid,
                                                           UINT32 Attributes, UINTN DataSize,
                                                           const void* Data) {
  return CheckSetVariableParameters(WriteOrigin::Caller, VariableName, VendorGuid, Attributes,
                                    DataSize, Data);
}

// A call that deletes: APPEND_WRITE clear and no data, or BOOTSERVICE_ACCESS clear.
bool IsDeleteRequest(UINT32 Attributes, UINTN DataSize);
