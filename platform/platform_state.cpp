// The one instance of the platform layer's state. Constant-initialised: SMM
// code has no static constructors.
#include "platform/platform_state.h"

constinit PlatformState gPlatform{};
