// EFI_SMM_VARIABLE_PROTOCOL: the four variable services, for SMM callers.
#pragma once

#include "uefi/system_tables.h"

// Gives SMM callers a table of four variable services, found by its GUID, whose slots share their
// function types with the runtime services table.
inline constexpr EFI_GUID EFI_SMM_VARIABLE_PROTOCOL_GUID = MakeGuid("ED32D533-99E6-4209-9CC0-2D72CDD998A7");

struct EFI_SMM_VARIABLE_PROTOCOL {
  EFI_GET_VARIABLE SmmGetVariable;
  EFI_GET_NEXT_VARIABLE_NAME SmmGetNextVariableName;
  EFI_SET_VARIABLE SmmSetVariable;
  EFI_QUERY_VARIABLE_INFO SmmQueryVariableInfo;
};
static_assert(sizeof(EFI_SMM_VARIABLE_PROTOCOL) == 32);
