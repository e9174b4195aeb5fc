/*
 * Defines the single driver-wide flag set, constant-initialised from kInitialDriverFlags.
 */
#include "services/driver_flags.h"

// constinit makes the build fail if this ever needs run-time initialisation, so no code can see
// the flags before they hold their initial values.
constinit DriverFlags gDriverFlags = kInitialDriverFlags;
