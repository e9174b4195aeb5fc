// The one instance of the top's state. Constant-initialised: SMM code has no
// static constructors.
#include "variable_smm/variable_smm_state.h"

constinit VariableSmmState gVariableSmm{};
