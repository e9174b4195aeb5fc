// The QueryVariableInfo and ExitBootServices function steps of the SMI handler: each
// returns the status that goes to the function code.
#pragma once

#include "variable_smm/smi_request.h"

[[nodiscard]] EFI_STATUS SmiQueryVariableInfo(const SmiRequest& request);

[[nodiscard]] EFI_STATUS SmiExitBootServices(const SmiRequest& request);
