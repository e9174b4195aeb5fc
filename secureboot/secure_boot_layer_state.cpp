// The one instance of the secure boot layer's state. Constant-initialised: SMM
// code has no static constructors.
#include "secureboot/secure_boot_layer_state.h"

constinit SecureBootLayerState gSecureBoot{};
