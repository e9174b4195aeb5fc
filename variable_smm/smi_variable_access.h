// The GetVariable and SetVariable function steps of the SMI handler: each
// returns the status that goes to the function code.
#pragma once

#include "variable_smm/smi_request.h"

[[nodiscard]] EFI_STATUS SmiGetVariable(const SmiRequest& request);
[[nodiscard]] EFI_STATUS SmiSetVariable(const SmiRequest& request);
