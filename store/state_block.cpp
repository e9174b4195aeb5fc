// The one instance of the driver's store set. Constant-initialised: SMM code
// has no static constructors.
#include "store/state_block.h"

constinit VariableStateBlock gStateBlock{};
