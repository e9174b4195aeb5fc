// Members of the read services' hook lists, in the order they run.
#include "services/hook_lists.h"

const GetVariableHook GetVariableHooks[] = {
    nullptr,
};

// This system has no GetNextVariableName hooks.
const GetNextVariableNameHook GetNextVariableNameHooks[] = {
    nullptr,
};
