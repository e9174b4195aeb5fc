// The steps of SetVariableCore that tell what is derived from the stores about
// a change.
#pragma once

#include "services/set_variable_steps.h"

// What the name cache and the defaults views must learn after a change. The
// name cache is not kept yet: these are the places where it will be told.
void AfterVariableDeleted(const SetVariableRequest& request, const WriteTarget& target);
void AfterVariableCreated(const WriteTarget& target);
void AfterDefaultsImageWritten();
