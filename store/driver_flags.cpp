/*
 * Holds the shared phase flags, set to their initial values before any code runs.
 */
#include "store/driver_flags.h"

constinit DriverFlags gDriverFlags = kInitialDriverFlags;
