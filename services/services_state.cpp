// The one instance of the services layer's state. Constant-initialised: SMM
// code has no static constructors.
#include "services/services_state.h"

constinit ServicesState gServices{};
