// Every state structure of the driver, put back to its boot value. The host
// calls this before each boot, so that machines booted one after another share
// nothing; firmware boots once and never needs it. The structures are those
// that scripts/check_freestanding.sh allows as the driver's writable data: a
// structure the driver gains joins that list and ResetDriverState.
#pragma once

namespace host {

void ResetDriverState();

}  // namespace host
