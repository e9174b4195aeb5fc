// The one instance of the maintenance layer's state. Constant-initialised: SMM
// code has no static constructors.
#include "maintenance/maintenance_state.h"

constinit MaintenanceState gMaintenance{};
