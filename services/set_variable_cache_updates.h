// The steps of SetVariableCore that tell what is derived from the stores about
// a change.
#pragma once

#include "services/set_variable_steps.h"

// What is derived from the stores learns of a change through these three:
// every store change that SetVariable makes is reported here.
void AfterVariableDeleted(const SetVariableRequest& request, const WriteTarget& target);
void AfterVariableCreated(const WriteTarget& target);
void AfterDefaultsImageWritten();
