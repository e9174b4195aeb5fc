// What the driver's top keeps between calls: the binding to the SMM services
// beyond gPlatform's tables. Reset at every boot; nothing of it survives one.
#pragma once

#include "variable_smm/smm_binding.h"

struct VariableSmmState {
  SmmBinding Binding;
};

extern VariableSmmState gVariableSmm;
