// The one instance of the store layer's state. Constant-initialised: SMM code
// has no static constructors.
#include "store/store_state.h"

constinit StoreLayerState gStoreState{};
