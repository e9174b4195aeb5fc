/*
 * Gives the listed globals their starting values in one call: value-initialised structures, except
 * the flags, which come from the constant kInitialDriverFlags.
 */
#include "host/driver_globals.h"

#include "maintenance/defaults_origins.h"
#include "maintenance/store_access.h"
#include "maintenance/store_copy.h"
#include "smm/platform/emulated/port_bus_hook.h"
#include "smm/platform/platform_services.h"
#include "store/driver_flags.h"
#include "store/state_block.h"

namespace host {

void ResetDriverGlobals() {
  gStateBlock = {};
  gDriverFlags = kInitialDriverFlags;
  gDefaultsOrigins = {};
  gFlashStoreAccess = {};
  gCopy = {};
  gPlatform = {};
  gEmulatedPortBus = {};
}

}  // namespace host
