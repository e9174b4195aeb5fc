// The GetNextVariableName function step of the SMI handler: it returns
// the status that goes to the function code.
#pragma once

#include "variable_smm/smi_request.h"

[[nodiscard]] EFI_STATUS SmiGetNextVariableName(const SmiRequest& request);
