#include "host/driver_state.h"

#include <cstring>

#include "maintenance/maintenance_state.h"
#include "platform/emulated/port_bus_hook.h"
#include "platform/platform_state.h"
#include "secureboot/secure_boot_layer_state.h"
#include "services/services_state.h"
#include "store/driver_flags.h"
#include "store/state_block.h"
#include "store/store_state.h"
#include "variable_smm/variable_smm_state.h"

namespace host {
namespace {

// Every byte zero, padding too: the boot value of a structure defined with {}.
template <typename State>
void Clear(State& state) {
  std::memset(&state, 0, sizeof(State));
}

}  // namespace

void ResetDriverState() {
  Clear(gStateBlock);
  gDriverFlags = kInitialDriverFlags;
  Clear(gStoreState);
  Clear(gPlatform);
  Clear(gMaintenance);
  Clear(gServices);
  Clear(gSecureBoot);
  Clear(gVariableSmm);
  // Host-build glue, not driver state: where the emulated port I/O goes.
  Clear(gEmulatedPortBus);
}

}  // namespace host
