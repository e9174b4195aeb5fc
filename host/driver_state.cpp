#include "host/driver_globals.h"

#include "maintenance/defaults_origins.h"
#include "maintenance/flash_store_access.h"
#include "maintenance/open_main_store.h"
#include "maintenance/store_copy.h"
#include "services/memory_overwrite_control.h"
#include "services/store_mirror.h"
#include "services/variable_lock_list.h"
#include "platform/emulated/port_bus_hook.h"
#include "platform/platform_state.h"
#include "variable_smm/variable_smm_state.h"
#include "store/driver_flags.h"
#include "store/state_block.h"
#include "services/services_state.h"
#include "maintenance/maintenance_state.h"

namespace host {

void ResetDriverGlobals() {
  gStateBlock = {};
  gDriverFlags = kInitialDriverFlags;
  gMaintenance.Origins = {};
  gMaintenance.FlashStore = {};
  gMaintenance.Copy = {};
  gServices.Mirror = {};
  gServices.LockList = {};
  gServices.MorControl = {};
  gPlatform = {};
  gEmulatedPortBus = {};
  gVariableSmm = {};
  gMaintenance.FlashRegion = {};
}

}  // namespace host
